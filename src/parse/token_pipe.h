#pragma once
// Blocks of token lines handed from the tokenizer's thread to the parser:
// a bounded queue, so that the lines in memory stay a few blocks however
// long the scene, with the blocks the parser is done with going back to the
// tokenizer to be filled again.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "parse/char_reader.h"

struct Token_Block {
    std::vector<char> bytes;
    size_t size = 0;  // of bytes, the part that holds lines
};

// Thrown to the parser when the tokenizer stopped before the end of its lines.
struct Token_Pipe_Stopped {};

class Token_Pipe {
  public:
    explicit Token_Pipe(size_t capacity) : capacity_(capacity) {}

    // --- the tokenizer's side ---
    // Hands a block over, waiting while the queue is full; once the parser
    // has left, the block is only kept for filling again.
    void push(Token_Block&& block);
    // An empty block to fill: one the parser is done with, or a new one.
    Token_Block spare();
    // No more blocks: after the last line, or (stopped) at an error.
    void close(bool stopped);

    // --- the parser's side ---
    // The next block, or false after the last one; Token_Pipe_Stopped when
    // the tokenizer stopped early. The block taken before goes back.
    bool take(Token_Block& block);
    // The parser is done: whatever still comes is not waited for.
    void leave();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Token_Block> queue_;
    std::vector<Token_Block> spares_;
    size_t capacity_;
    bool closed_ = false;
    bool stopped_ = false;
    bool left_ = false;
};

// The pipe's blocks as a source of characters for the parser.
class Pipe_Source final : public Block_Source {
  public:
    explicit Pipe_Source(Token_Pipe& pipe) : pipe_(pipe) {}
    bool next_block(const char*& data, size_t& size) override {
        if (!pipe_.take(block_)) return false;
        data = block_.bytes.data();
        size = block_.size;
        return true;
    }

  private:
    Token_Pipe& pipe_;
    Token_Block block_;
};
