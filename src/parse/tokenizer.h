#pragma once
// First pass over a scene: characters to "Token.data" lines and identifier
// names to "Symbols.data".

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "parse/token_pipe.h"

struct Console;

inline constexpr int TOKEN_TEXT_LIMIT = 20;  // 19 characters and the terminator
inline constexpr int SYMBOL_LIMIT = 200;     // the 200th distinct identifier is fatal

// Included files open inside one another beyond this depth end the run
// ("Includes nested too deeply"), so an INCLUDE of itself or a cycle ends cleanly.
inline constexpr int INCLUDE_DEPTH_LIMIT = 64;

struct Symbol_Table {
    std::vector<std::string> names;  // identifier n is names[n - 1]
};

// Runs the whole pass for the scene file. Fatal errors end the run with a
// Fatal_Error ("Cannot open include file" asks for the close-down step).
void tokenize(const std::string& file_name, FILE* input, FILE* symbol_file, FILE* token_file,
              Console& console);

// As tokenize, with every block of lines going down the pipe instead of to
// a file (block_size bytes of lines at most, a longer file marker alone
// excepted). The pipe is left open.
void tokenize_to_pipe(const std::string& file_name, FILE* input, FILE* symbol_file,
                      Token_Pipe& pipe, size_t block_size, Console& console);
