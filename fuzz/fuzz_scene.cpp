// Scene text through both passes: tokenizing and parsing must end cleanly
// (a message and a Fatal_Error at worst) on any input.
#include <cstdint>
#include <cstdio>

#include "core/console.h"
#include "core/error.h"
#include "parse/parser.h"
#include "parse/tokenizer.h"
#include "scene/scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* input = tmpfile();
    FILE* tokens = tmpfile();
    FILE* symbols = tmpfile();
    FILE* sink = fopen("/dev/null", "w");
    if (!input || !tokens || !symbols || !sink) return 0;
    fwrite(data, 1, size, input);
    rewind(input);
    Console console{sink, sink};
    try {
        tokenize("fuzz.data", input, symbols, tokens, console);
        rewind(tokens);
        Scene scene;
        parse_scene(tokens, scene, console);
    } catch (const Fatal_Error&) {
    }
    fclose(input);
    fclose(tokens);
    fclose(symbols);
    fclose(sink);
    return 0;
}
