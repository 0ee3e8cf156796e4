#include "parse/scene_reader.h"

#include <cstdio>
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

// Every block of lines into the token file, then on down the pipe; to the
// end of the lines whoever takes them after.
void write_token_lines(Token_Pipe& lines, FILE* token_file, Token_Pipe& written) {
    Token_Block block;
    bool stopped = false;
    try {
        while (lines.take(block)) {
            std::fwrite(block.bytes.data(), 1, block.size, token_file);
            written.push(std::move(block));
            block = Token_Block{};
        }
    } catch (const Hand_Over_Stopped&) {
        stopped = true;
    }
    written.close(stopped);
}

// One pass after the other, through the token file.
void read_in_turn(const std::string& file_name, FILE* input, FILE* symbol_file, FILE* token_file,
                  Scene& scene, Console& console, const Read_Steps& steps) {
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
                        FILE* token_file, Scene& scene, Console& console, const Read_Steps& steps) {
    Held_Output held;
    if (held.stream() == nullptr) {
        read_in_turn(file_name, input, symbol_file, token_file, scene, console, steps);
        return;
    }

    // tokenizer -> lines -> writer -> written -> decoder -> batches -> parser
    Token_Pipe lines(steps.blocks_in_flight);
    Token_Pipe written(steps.blocks_in_flight, &lines);
    Batch_Pipe batches(steps.blocks_in_flight);
    std::thread writer;
    try {
        writer = std::thread([&] { write_token_lines(lines, token_file, written); });
    } catch (const std::system_error&) {
        held.release(console.out);
        read_in_turn(file_name, input, symbol_file, token_file, scene, console, steps);
        return;
    }
    std::exception_ptr tokenizer_error;
    std::thread tokenizer;
    try {
        tokenizer = std::thread([&] {
            bool stopped = false;
            try {
                tokenize_to_pipe(file_name, input, symbol_file, lines, steps.block_size, console);
            } catch (...) {
                tokenizer_error = std::current_exception();
                stopped = true;
            }
            lines.close(stopped);
        });
    } catch (const std::system_error&) {
        lines.close(false);  // nothing was written
        writer.join();
        held.release(console.out);
        read_in_turn(file_name, input, symbol_file, token_file, scene, console, steps);
        return;
    }
    std::thread decoder;
    try {
        decoder = std::thread([&] { decode_token_lines(written, batches); });
    } catch (const std::system_error&) {
        // The parser takes the lines as they come, as text.
        decoder = std::thread();
    }

    std::exception_ptr parser_error;
    try {
        Console parser_console{held.stream(), console.err};
        if (decoder.joinable()) {
            Parser parser(batches, scene, parser_console);
            parser.parse();
        } else {
            Line_Source source(written);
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
    written.leave();
    if (decoder.joinable()) decoder.join();
    tokenizer.join();
    writer.join();

    if (tokenizer_error) {
        steps.tokens_done(true);
        std::rethrow_exception(tokenizer_error);
    }
    steps.tokens_done(false);
    held.release(console.out);
    if (parser_error) std::rethrow_exception(parser_error);
}
