#include "parse/scene_reader.h"

#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>

#include "core/console.h"
#include "parse/parser.h"
#include "parse/token_pipe.h"
#include "parse/tokenizer.h"

namespace {

// What the parser prints, held back until the tokenizer has ended.
class Held_Output {
  public:
    Held_Output() : stream_(open_memstream(&text_, &size_)) {}
    ~Held_Output() {
        close();
        std::free(text_);
    }
    Held_Output(const Held_Output&) = delete;
    Held_Output& operator=(const Held_Output&) = delete;

    FILE* stream() const { return stream_; }
    // Writes what was held to out.
    void release(FILE* out) {
        close();
        if (size_ != 0) std::fwrite(text_, 1, size_, out);
    }

  private:
    void close() {
        if (stream_ != nullptr) std::fclose(stream_);
        stream_ = nullptr;
    }
    char* text_ = nullptr;
    size_t size_ = 0;
    FILE* stream_;
};

// One pass after the other, through the token file.
void read_in_turn(const std::string& file_name, FILE* input, FILE* symbol_file,
                  FILE* token_file, Scene& scene, Console& console, const Read_Steps& steps) {
    try {
        tokenize(file_name, input, symbol_file, token_file, console);
    } catch (...) {
        steps.tokens_done(true);
        throw;
    }
    steps.tokens_done(false);
    parse_scene(token_file, scene, console);
}

}  // namespace

void tokenize_and_parse(const std::string& file_name, FILE* input, FILE* symbol_file,
                        FILE* token_file, Scene& scene, Console& console,
                        const Read_Steps& steps) {
    Held_Output held;
    if (held.stream() == nullptr) {
        read_in_turn(file_name, input, symbol_file, token_file, scene, console, steps);
        return;
    }

    Token_Pipe pipe(steps.blocks_in_flight);
    std::exception_ptr tokenizer_error;
    std::thread tokenizer;
    try {
        tokenizer = std::thread([&] {
            bool stopped = false;
            try {
                tokenize_to_pipe(file_name, input, symbol_file, token_file, pipe,
                                 steps.block_size, console);
            } catch (...) {
                tokenizer_error = std::current_exception();
                stopped = true;
            }
            pipe.close(stopped);
        });
    } catch (const std::system_error&) {
        held.release(console.out);
        read_in_turn(file_name, input, symbol_file, token_file, scene, console, steps);
        return;
    }

    std::exception_ptr parser_error;
    try {
        Console parser_console{held.stream(), console.err};
        Pipe_Source source(pipe);
        parse_scene(source, scene, parser_console);
    } catch (const Token_Pipe_Stopped&) {
        // The tokenizer's error is the one the read ends with.
    } catch (...) {
        parser_error = std::current_exception();
    }
    // The tokenizer goes on to the end of the scene file whatever the parser
    // made of the lines, and is waited for on every road.
    pipe.leave();
    tokenizer.join();

    if (tokenizer_error) {
        steps.tokens_done(true);
        std::rethrow_exception(tokenizer_error);
    }
    steps.tokens_done(false);
    held.release(console.out);
    if (parser_error) std::rethrow_exception(parser_error);
}
