// Scene text through both roads: the passes one after the other through
// the token file, and the passes at once with the scene read ahead in
// chunks and the lines handed over in memory. The token file, the symbol
// file, the console and the error must be the same byte for byte, with
// small blocks and chunks so that lines and the scene are cut anywhere.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/console.h"
#include "core/error.h"
#include "parse/parser.h"
#include "parse/scene_reader.h"
#include "parse/tokenizer.h"
#include "scene/scene.h"

namespace {

struct Outcome {
    std::string tokens, symbols, out, error;
};

std::string whole(FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) s.append(block, n);
    return s;
}

Outcome read_scene_file(const uint8_t* data, size_t size, bool at_once) {
    FILE* input = std::tmpfile();
    FILE* tokens = std::tmpfile();
    FILE* symbols = std::tmpfile();
    FILE* out = std::tmpfile();
    if (!input || !tokens || !symbols || !out) std::abort();
    std::fwrite(data, 1, size, input);
    std::rewind(input);
    Console console{out, out};
    Outcome o;
    Scene scene;
    try {
        if (at_once) {
            Read_Steps steps;
            steps.block_size = 1 + size % 97;
            steps.blocks_in_flight = 1 + size % 3;
            // Chunks of a line or a few, read ahead by no thread, one or two.
            steps.chunk_size = 1 + size % 61;
            steps.readers = size % 3;
            steps.tokens_done = [&](bool failed) {
                if (!failed) std::fputs("Parsing...\n", out);
            };
            tokenize_and_parse("fuzz.data", input, symbols, tokens, scene, console, steps);
        } else {
            tokenize("fuzz.data", input, symbols, tokens, console);
            std::rewind(tokens);
            std::fputs("Parsing...\n", out);
            parse_scene(tokens, scene, console);
        }
    } catch (const Fatal_Error& e) {
        o.error = std::to_string(static_cast<int>(e.kind)) + ":" + e.message;
    }
    o.tokens = whole(tokens);
    o.symbols = whole(symbols);
    o.out = whole(out);
    for (FILE* f : {input, tokens, symbols, out}) std::fclose(f);
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Outcome old_road = read_scene_file(data, size, false);
    const Outcome new_road = read_scene_file(data, size, true);
    if (old_road.tokens != new_road.tokens || old_road.symbols != new_road.symbols ||
        old_road.out != new_road.out || old_road.error != new_road.error)
        std::abort();
    return 0;
}
