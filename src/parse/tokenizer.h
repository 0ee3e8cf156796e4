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

// How tokenize_in_chunks cuts the scene and reads ahead.
struct Chunk_Shape {
    size_t chunk_size =
        size_t{1} << 17;  // bytes of scene text a chunk holds, at least (to a line end)
    size_t block_size =
        size_t{1} << 18;   // bytes of lines a block read in file order holds, at most
    size_t workers = 0;    // threads reading chunks ahead
    size_t in_flight = 4;  // chunks read and not yet put together, at most (past one a worker)
};

// As tokenize, with the scene read in chunks cut at line ends, which
// workers read ahead, and the token lines going down the pipe taken apart
// in batches (as decode_block takes them) instead of to a file. The pipe is
// left open.
void tokenize_in_chunks(const std::string& file_name, FILE* input, FILE* symbol_file,
                        Batch_Pipe& pipe, const Chunk_Shape& shape, Console& console);
