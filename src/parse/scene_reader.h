#pragma once
// Both passes at once: the tokenizer, with threads reading the scene ahead
// in chunks, writes the token and symbol files and hands the same token
// lines, taken apart, to the parser as it goes. What shows is what the passes one after the other
// show: the tokenizer's messages, then whatever tokens_done prints, then the parser's; an error of
// the tokenizer ends the read before anything of the parser's shows.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

struct Scene;
struct Console;

struct Read_Steps {
    // Called on the calling thread once the tokenizer has ended, before
    // anything of the parser's shows: failed when it ended with an error,
    // which is thrown next unless tokens_done throws. Without failed, the
    // token file is read back from its start when the parser cannot run
    // beside the tokenizer.
    std::function<void(bool failed)> tokens_done;
    size_t block_size = size_t{1} << 18;  // bytes of token lines handed over at once
    size_t blocks_in_flight = 4;          // blocks handed over and not yet parsed, at most
    size_t chunk_size = size_t{1} << 16;  // bytes of scene text the tokenizer reads ahead at once
    // Threads reading the scene ahead in chunks: SIZE_MAX for as many as
    // the machine's cores leave beside the three threads of the passes (up to 4).
    size_t readers = SIZE_MAX;
};

// Fills the scene from the scene file. Errors end the read with a Fatal_Error.
void tokenize_and_parse(const std::string& file_name, FILE* input, FILE* symbol_file,
                        FILE* token_file, Scene& scene, Console& console, const Read_Steps& steps);
