#pragma once
// Runs the tokenizer over a text held in memory and collects the token file,
// the symbol file, the console and the Fatal_Error that ended the run, if any.

#include <cstdio>
#include <optional>
#include <string>

#include "core/console.h"
#include "core/error.h"
#include "parse/tokenizer.h"

struct Tokenizer_Output {
    std::string tokens;
    std::string symbols;
    std::string console;
    std::optional<Fatal_Error> exit;
};

inline std::string read_back(FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    for (int c; (c = std::getc(f)) != EOF;) s.push_back(static_cast<char>(c));
    return s;
}

inline Tokenizer_Output run_tokenizer(const std::string& input,
                                      const std::string& file_name = "object.data") {
    FILE* in = std::tmpfile();
    FILE* tokens = std::tmpfile();
    FILE* symbols = std::tmpfile();
    FILE* out = std::tmpfile();
    std::fwrite(input.data(), 1, input.size(), in);
    std::rewind(in);
    Console console;
    console.out = out;
    console.err = out;
    Tokenizer_Output result;
    try {
        tokenize(file_name, in, symbols, tokens, console);
    } catch (const Fatal_Error& e) {
        result.exit = e;
    }
    result.tokens = read_back(tokens);
    result.symbols = read_back(symbols);
    result.console = read_back(out);
    for (FILE* f : {in, tokens, symbols, out}) std::fclose(f);
    return result;
}

// The console text of token_error.
inline std::string token_error_text(int line, const std::string& message) {
    return "Error on line " + std::to_string(line) + "\n" + message + "\n\n\n\n";
}
