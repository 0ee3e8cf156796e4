#include "parse/scene_reader.h"

#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>

#include "core/console.h"
#include "parse/parser.h"
#include "parse/parser_core.h"
#include "parse/token_decoder.h"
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

// The blocks of lines as they come, for the parser's own reading.
class Line_Source final : public Block_Source {
  public:
    explicit Line_Source(Token_Pipe& lines) : lines_(lines) {}
    bool next_block(const char*& data, size_t& size) override {
        if (!lines_.take(block_)) return false;
        data = block_.bytes.data();
        size = block_.size;
        return true;
    }

  private:
    Token_Pipe& lines_;
    Token_Block block_;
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

    Token_Pipe lines(steps.blocks_in_flight);
    Batch_Pipe batches(steps.blocks_in_flight);
    std::exception_ptr tokenizer_error;
    std::thread tokenizer;
    std::thread decoder;
    try {
        tokenizer = std::thread([&] {
            bool stopped = false;
            try {
                tokenize_to_pipe(file_name, input, symbol_file, token_file, lines,
                                 steps.block_size, console);
            } catch (...) {
                tokenizer_error = std::current_exception();
                stopped = true;
            }
            lines.close(stopped);
        });
    } catch (const std::system_error&) {
        held.release(console.out);
        read_in_turn(file_name, input, symbol_file, token_file, scene, console, steps);
        return;
    }
    try {
        decoder = std::thread([&] { decode_token_lines(lines, batches); });
    } catch (const std::system_error&) {
        // The parser takes the lines as they come, undecoded.
        decoder = std::thread();
    }

    std::exception_ptr parser_error;
    try {
        Console parser_console{held.stream(), console.err};
        if (decoder.joinable()) {
            Parser parser(batches, scene, parser_console);
            parser.parse();
        } else {
            Line_Source source(lines);
            parse_scene(source, scene, parser_console);
        }
    } catch (const Hand_Over_Stopped&) {
        // The tokenizer's error is the one the read ends with.
    } catch (...) {
        parser_error = std::current_exception();
    }
    // The tokenizer goes on to the end of the scene file whatever the parser
    // made of the lines, and every thread is waited for on every road.
    batches.leave();
    lines.leave();
    if (decoder.joinable()) decoder.join();
    tokenizer.join();

    if (tokenizer_error) {
        steps.tokens_done(true);
        std::rethrow_exception(tokenizer_error);
    }
    steps.tokens_done(false);
    held.release(console.out);
    if (parser_error) std::rethrow_exception(parser_error);
}
