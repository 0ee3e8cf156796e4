#include "parse/scene_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>

#include "core/console.h"
#include "parse/parser.h"
#include "parse/parser_core.h"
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

// Starts the writing out of what is written to a file every few megabytes.
class Early_Writeback {
  public:
    explicit Early_Writeback(FILE* file) : fd_(fileno(file)) {
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        written_ = started_ = at < 0 ? 0 : at;
    }
    void wrote(size_t bytes) {
        written_ += static_cast<off_t>(bytes);
        if (fd_ < 0 || written_ - started_ < STEP) return;
        // A hint only: it failing changes nothing that is written.
        (void)::sync_file_range(fd_, started_, written_ - started_, SYNC_FILE_RANGE_WRITE);
        started_ = written_;
    }

  private:
    static constexpr off_t STEP = off_t{1} << 23;
    int fd_;
    off_t written_ = 0;
    off_t started_ = 0;
};

// Every batch's lines into the token file, then on down the pipe; to the
// end of the lines whoever takes them after.
// The kernel is asked to start writing the lines out as they come, so that
// placing the file, where it has to be renamed over the last run's (which
// writes out whatever is still only in memory), does not wait for hundreds
// of megabytes.
void write_token_lines(Batch_Pipe& lines, FILE* token_file, Batch_Pipe& written) {
    Token_Batch batch;
    bool stopped = false;
    Early_Writeback writeback(token_file);
    try {
        while (lines.take(batch)) {
            std::fwrite(batch.lines.bytes.data(), 1, batch.lines.size, token_file);
            writeback.wrote(batch.lines.size);
            written.push(std::move(batch));
            batch = Token_Batch{};
        }
    } catch (const Hand_Over_Stopped&) {
        stopped = true;
    }
    written.close(stopped);
}

// The threads that read the scene ahead: the cores beside the tokenizer's
// own, the writer's and the parser's, up to four (which keep up with the
// parser; more only hold more memory), or as asked.
size_t reader_count(const Read_Steps& steps) {
    if (steps.readers != SIZE_MAX) return steps.readers;
    const size_t cores = std::thread::hardware_concurrency();
    return cores > 4 ? std::min<size_t>(cores - 3, 4) : 1;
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

    // tokenizer (and its readers) -> lines -> writer -> written -> parser
    Batch_Pipe lines(steps.blocks_in_flight);
    Batch_Pipe written(steps.blocks_in_flight, &lines);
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
                Chunk_Shape shape;
                shape.chunk_size = steps.chunk_size;
                shape.block_size = steps.block_size;
                shape.workers = reader_count(steps);
                shape.in_flight = steps.blocks_in_flight;
                tokenize_in_chunks(file_name, input, symbol_file, lines, shape, console);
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

    std::exception_ptr parser_error;
    try {
        Console parser_console{held.stream(), console.err};
        Parser parser(written, scene, parser_console);
        parser.parse();
    } catch (const Hand_Over_Stopped&) {
        // The tokenizer's error is the one the read ends with.
    } catch (...) {
        parser_error = std::current_exception();
    }
    // The tokenizer goes on to the end of the scene file whatever the parser
    // made of the lines, and every thread is waited for on every road.
    written.leave();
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
