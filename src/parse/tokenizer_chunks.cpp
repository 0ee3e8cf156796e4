// The scene cut into chunks at line ends, read ahead by workers and put
// together in file order. A worker reads a chunk from the start that the
// chunks before it most likely leave: between two tokens of the top-level
// file, on the line the line feeds before it give, knowing no identifier.
// In file order a chunk read ahead is taken as it is when that start proves
// right: the same line, and the identifiers it met first in the order the
// table already has them (so their codes in its lines are the table's).
// Any other chunk, one that holds an INCLUDE, one that ends inside a token,
// one whose reading ahead ended in an error, is read again in file order
// from where the one before it ended, on into the chunks after it until a
// chunk ends between two tokens.

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/console.h"
#include "parse/token_decoder.h"
#include "parse/tokenizer.h"
#include "parse/tokenizer_core.h"

namespace {

using tokenizing::Chunk_Cut;
using tokenizing::Line_Sink;
using tokenizing::Tokenizer;

struct Chunk {
    std::vector<char> text;  // whole lines, the last one excepted at the scene's end
    int16_t start_line = 1;  // one past the line feeds before it, as the tokenizer counts
    bool last = false;       // the scene ends with it
    enum class State { WAITING, READING, SETTLED } state = State::WAITING;
    // What reading ahead made of it.
    bool read_ahead = false;  // it went through
    Token_Batch batch;
    bool raw = false;  // its lines went over to raw text
    std::string messages;
    Symbol_Table symbols;  // in the order the chunk first has them
    int16_t end_line = 1;
};

// The chunks from the scene file in order, read as workers or the pass in
// order ask for them, at most capacity of them held.
class Chunk_Line {
  public:
    Chunk_Line(FILE* input, size_t chunk_size, size_t capacity)
        : input_(input), chunk_size_(std::max<size_t>(chunk_size, 1)), capacity_(capacity) {}

    // A worker's next chunk, which no one else reads until done: null at
    // the end of the scene or once stopped.
    Chunk* claim() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (stopped_) return nullptr;
            for (const auto& c : chunks_) {
                if (c->state == Chunk::State::WAITING) {
                    c->state = Chunk::State::READING;
                    return c.get();
                }
            }
            if (at_end_ && carry_.empty()) return nullptr;
            if (chunks_.size() < capacity_) {
                // Out of memory, the worker stops and the chunks are read in order.
                try {
                    if (!read_chunk()) return nullptr;
                } catch (const std::bad_alloc&) {
                    return nullptr;
                }
                chunks_.back()->state = Chunk::State::READING;
                return chunks_.back().get();
            }
            room_.wait(lock);
        }
    }
    void done(Chunk* chunk) {
        std::lock_guard<std::mutex> lock(mutex_);
        chunk->state = Chunk::State::SETTLED;
        // Only the chunk at the front is waited for.
        if (chunks_.front().get() == chunk) settled_.notify_one();
    }
    // The next chunk in file order once no worker reads it (one no worker
    // took comes unread), or null at the end of the scene.
    std::unique_ptr<Chunk> next() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (chunks_.empty() && !read_chunk()) return nullptr;
        settled_.wait(lock, [&] { return chunks_.front()->state != Chunk::State::READING; });
        std::unique_ptr<Chunk> chunk = std::move(chunks_.front());
        chunks_.pop_front();
        room_.notify_one();
        return chunk;
    }
    // Workers take no more chunks.
    void stop() {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        room_.notify_all();
    }

  private:
    // One more chunk at the back: false, none added, at the end of the scene.
    // Out of memory, what was read stays to begin the next chunk.
    bool read_chunk() {
        auto chunk = std::make_unique<Chunk>();
        std::vector<char>& text = chunk->text;
        text.swap(carry_);
        try {
            read_lines(text);
        } catch (...) {
            text.swap(carry_);
            throw;
        }
        if (text.empty()) return false;
        chunk->last = at_end_;
        chunk->start_line = static_cast<int16_t>(static_cast<uint16_t>(1u + feeds_before_));
        chunks_.push_back(std::move(chunk));
        feeds_before_ += static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
        return true;
    }
    // Onto text (which holds what was read before) up to the last line feed
    // of a chunk's worth or more, the rest kept for the next chunk.
    void read_lines(std::vector<char>& text) {
        while (!at_end_) {
            const size_t old = text.size();
            text.resize(old + chunk_size_);
            const size_t n = std::fread(text.data() + old, 1, chunk_size_, input_);
            text.resize(old + n);
            if (n < chunk_size_) at_end_ = true;
            if (std::memchr(text.data() + old, '\n', n) != nullptr) break;
        }
        if (!at_end_) {
            // Whole lines; the rest begins the next chunk.
            size_t cut = text.size();
            while (text[cut - 1] != '\n') --cut;
            carry_.assign(text.begin() + static_cast<std::ptrdiff_t>(cut), text.end());
            text.resize(cut);
        }
    }

    FILE* input_;
    size_t chunk_size_;
    size_t capacity_;
    std::mutex mutex_;
    std::condition_variable room_;               // for a worker: a chunk's room, or the stop
    std::condition_variable settled_;            // for the pass in order: the front chunk read
    std::deque<std::unique_ptr<Chunk>> chunks_;  // read and not yet taken in order
    std::vector<char> carry_;                    // read past the last whole line
    size_t feeds_before_ = 0;                    // in the chunks read so far
    bool at_end_ = false;
    bool stopped_ = false;
};

// A chunk's text as one block.
class Text_Source final : public Block_Source {
  public:
    explicit Text_Source(const std::vector<char>& text) : text_(text) {}
    bool next_block(const char*& data, size_t& size) override {
        if (given_) return false;
        given_ = true;
        data = text_.data();
        size = text_.size();
        return true;
    }

  private:
    const std::vector<char>& text_;
    bool given_ = false;
};

// Lines into one batch, the first block's bytes taken over whole.
class Batch_Fill final : public Line_Sink {
  public:
    explicit Batch_Fill(Token_Block& lines) : lines_(lines) {}
    void take(std::vector<char>& lines, size_t size) override {
        if (lines_.size == 0) {
            lines_.bytes.swap(lines);
            lines_.size = size;
            return;
        }
        if (lines_.bytes.size() < lines_.size + size)
            lines_.bytes.resize(std::max(lines_.size + size, 2 * lines_.bytes.size()));
        std::memcpy(lines_.bytes.data() + lines_.size, lines.data(), size);
        lines_.size += size;
    }

  private:
    Token_Block& lines_;
};

// Each block of lines taken apart and down the pipe.
class Pipe_Sink final : public Line_Sink {
  public:
    Pipe_Sink(Batch_Pipe& pipe, bool& raw) : pipe_(pipe), raw_(raw) {}
    void take(std::vector<char>& lines, size_t size) override {
        Token_Batch batch = pipe_.spare();
        batch.tokens.clear();
        batch.raw.clear();
        batch.lines.bytes.swap(lines);
        batch.lines.size = size;
        decode_block(batch.lines.bytes.data(), size, batch, raw_);
        pipe_.push(std::move(batch));
    }

  private:
    Batch_Pipe& pipe_;
    bool& raw_;
};

// A worker's reading of a chunk ahead of the file order.
void read_ahead(Chunk& chunk, const std::string& file_name, Batch_Pipe& pipe, Console& console) {
    try {
        chunk.batch = pipe.spare();
        chunk.batch.tokens.clear();
        chunk.batch.raw.clear();
        chunk.batch.lines.size = 0;
        Batch_Fill fill(chunk.batch.lines);
        bool taken_apart = false;
        {
            tokenizing::Ahead ahead;
            ahead.reading_ahead = true;
            ahead.ends_early = !chunk.last;
            ahead.held = &chunk.messages;
            ahead.taken_apart = &chunk.batch.tokens;
            // Lines take about three bytes a byte of text: one block, mostly.
            Tokenizer tokenizer(chunk.symbols, nullptr, fill, 3 * chunk.text.size() + 4096, console,
                                ahead);
            tokenizer.lend_room(chunk.batch.lines.bytes);
            Text_Source text(chunk.text);
            tokenizer.tokenize_text(file_name, text, chunk.start_line);
            tokenizer.flush_tokens();
            chunk.end_line = tokenizer.line();
            taken_apart = tokenizer.lines_plain();
        }
        if (!taken_apart) {
            chunk.batch.tokens.clear();
            decode_block(chunk.batch.lines.bytes.data(), chunk.batch.lines.size, chunk.batch,
                         chunk.raw);
        }
        chunk.read_ahead = true;
    } catch (...) {
        // Read again in file order, where whatever happened happens again.
        chunk.read_ahead = false;
    }
}

// The chunks' texts for the pass in file order, from the chunk it begins
// with on through the next ones until one ends between two tokens.
class In_Order_Source final : public Block_Source {
  public:
    In_Order_Source(Chunk_Line& chunks, std::unique_ptr<Chunk> first)
        : chunks_(chunks), current_(std::move(first)) {}
    void read_by(const Tokenizer& tokenizer) { tokenizer_ = &tokenizer; }
    bool next_block(const char*& data, size_t& size) override {
        if (given_) {
            if (tokenizer_->between_tokens()) return false;
            current_ = chunks_.next();
            if (current_ == nullptr) return false;
        }
        given_ = true;
        data = current_->text.data();
        size = current_->text.size();
        return true;
    }

  private:
    Chunk_Line& chunks_;
    std::unique_ptr<Chunk> current_;
    const Tokenizer* tokenizer_ = nullptr;
    bool given_ = false;
};

// The workers, stopped and waited for however the pass ends.
class Workers {
  public:
    explicit Workers(Chunk_Line& chunks) : chunks_(chunks) {}
    ~Workers() {
        chunks_.stop();
        for (std::thread& t : threads_) t.join();
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    // As many as start, up to count: reading goes on with fewer, or none.
    template <class Work>
    void start(size_t count, Work work) {
        for (size_t i = 0; i < count; ++i) {
            try {
                threads_.emplace_back(work);
            } catch (const std::system_error&) {
                return;
            }
        }
    }

  private:
    Chunk_Line& chunks_;
    std::vector<std::thread> threads_;
};

// Whether the identifiers a chunk met, in its order, are those the table
// gives the same numbers (the first ones of the table, or all of it and
// new ones after).
bool same_numbers(const Symbol_Table& chunk, const Symbol_Table& table) {
    const size_t n = std::min(chunk.names.size(), table.names.size());
    return std::equal(chunk.names.begin(), chunk.names.begin() + static_cast<std::ptrdiff_t>(n),
                      table.names.begin());
}

}  // namespace

void tokenize_in_chunks(const std::string& file_name, FILE* input, FILE* symbol_file,
                        Batch_Pipe& pipe, const Chunk_Shape& shape, Console& console) {
    Symbol_Table symbols;
    bool raw = false;
    Pipe_Sink to_pipe(pipe, raw);
    {
        Tokenizer marker(symbols, symbol_file, to_pipe, shape.block_size, console);
        marker.write_marker(file_name);
        marker.flush_tokens();
    }
    Chunk_Line chunks(input, shape.chunk_size,
                      shape.workers + std::max<size_t>(shape.in_flight, 1));
    Workers workers(chunks);
    workers.start(shape.workers, [&] {
        while (Chunk* chunk = chunks.claim()) {
            read_ahead(*chunk, file_name, pipe, console);
            chunks.done(chunk);
        }
    });

    int16_t line = 1;
    while (std::unique_ptr<Chunk> chunk = chunks.next()) {
        if (chunk->read_ahead && chunk->start_line == line &&
            same_numbers(chunk->symbols, symbols)) {
            if (!chunk->messages.empty()) std::fputs(chunk->messages.c_str(), console.out);
            for (size_t n = symbols.names.size(); n < chunk->symbols.names.size(); ++n) {
                symbols.names.push_back(chunk->symbols.names[n]);
                std::fprintf(symbol_file, "%s\n", symbols.names.back().c_str());
            }
            line = chunk->end_line;
            Token_Batch& batch = chunk->batch;
            if (raw) {
                batch.tokens.clear();
                batch.raw.assign(batch.lines.bytes.data(), batch.lines.size);
            }
            raw = raw || chunk->raw;
            if (batch.lines.size != 0) pipe.push(std::move(batch));
            continue;
        }
        In_Order_Source text(chunks, std::move(chunk));
        Tokenizer tokenizer(symbols, symbol_file, to_pipe, shape.block_size, console);
        text.read_by(tokenizer);
        tokenizer.tokenize_text(file_name, text, line);
        tokenizer.flush_tokens();
        line = tokenizer.line();
    }
}
