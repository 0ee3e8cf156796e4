" Scene files end in .data, a name many programs use, so a .data file is
" taken for a scene only when one of its first lines starts with a comment
" brace or a top-level keyword of the scene language.
function! s:DetectTraceScene()
  for line in getline(1, 50)
    if line =~# '^\s*\%({\|\%(OBJECT\|COMPOSITE\|VIEW_POINT\|FOG\|DECLARE\|INCLUDE\)\>\)'
      setfiletype trace
      return
    endif
  endfor
endfunction

autocmd BufRead,BufNewFile *.data call s:DetectTraceScene()
