" Vim syntax file
" Language: trace scene description (the ray tracer's keyword language)
" Keywords are upper case and case sensitive; every other word is an
" identifier. Comments are in braces and nest.

if exists("b:current_syntax")
  finish
endif

syntax case match
" Words are letters, digits and underscores.
syntax iskeyword @,48-57,_

" Statements and the keywords that close them.
syntax keyword traceStatement OBJECT COMPOSITE VIEW_POINT FOG DECLARE TEXTURE
syntax keyword traceStatement END_OBJECT END_COMPOSITE END_VIEW_POINT END_FOG END_TEXTURE
syntax keyword traceStatement BOUNDED_BY END_BOUND COLOUR_MAP COLOR_MAP END_COLOUR_MAP END_COLOR_MAP
syntax keyword traceInclude INCLUDE

" Shapes and their closing keywords.
syntax keyword traceShape SPHERE PLANE TRIANGLE SMOOTH_TRIANGLE QUADRIC
syntax keyword traceShape UNION INTERSECTION DIFFERENCE
syntax keyword traceShape END_SPHERE END_PLANE END_TRIANGLE END_QUADRIC
syntax keyword traceShape END_UNION END_INTERSECTION END_DIFFERENCE

" Colour patterns, normal patterns and image-map picture kinds.
syntax keyword tracePattern BOZO MARBLE WOOD CHECKER SPOTTED AGATE GRANITE GRADIENT IMAGEMAP
syntax keyword tracePattern WAVES RIPPLES WRINKLES BUMPS DENTS
syntax keyword tracePattern GIF IFF RAW ONCE

" Colours, surface values, view point items and transformations.
syntax keyword traceProperty COLOUR COLOR RED GREEN BLUE ALPHA
syntax keyword traceProperty AMBIENT DIFFUSE BRILLIANCE PHONG PHONGSIZE SPECULAR ROUGHNESS
syntax keyword traceProperty REFLECTION REFRACTION IOR LIGHT_SOURCE
syntax keyword traceProperty TURBULENCE FREQUENCY PHASE
syntax keyword traceProperty LOCATION DIRECTION UP RIGHT SKY LOOK_AT
syntax keyword traceTransform TRANSLATE ROTATE SCALE INVERSE

" Words the tokenizer knows but no statement accepts.
syntax keyword traceReserved POINTS END_POINTS POLYGON END_POLYGON REVOLVE SHAPE END_SHAPE SIZE
syntax keyword traceReserved FLOAT IDENTIFIER STRING

" Numbers have no sign and no exponent: 1, 1., 0.25.
syntax match traceNumber "\<\d\+\(\.\d*\)\="
" A point cannot start a token, and a closing brace belongs to a comment.
syntax match traceError "[.}]"

" Strings run to the next double quote, line feeds included.
syntax region traceString start=+"+ end=+"+

syntax match traceDelimiter "[<>\[\]=]"

" Comments nest: every { needs its own }.
syntax region traceComment start="{" end="}" contains=traceComment,traceTodo
syntax keyword traceTodo contained TODO FIXME XXX

highlight default link traceStatement Statement
highlight default link traceInclude Include
highlight default link traceShape Type
highlight default link tracePattern Function
highlight default link traceProperty Identifier
highlight default link traceTransform Keyword
highlight default link traceReserved Error
highlight default link traceNumber Number
highlight default link traceString String
highlight default link traceDelimiter Delimiter
highlight default link traceComment Comment
highlight default link traceTodo Todo
highlight default link traceError Error

let b:current_syntax = "trace"
