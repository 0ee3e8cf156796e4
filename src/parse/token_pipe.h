#pragma once
// Blocks handed from one thread to the next: a bounded queue, so that what
// is in memory stays a few blocks however long the scene, with the blocks
// the taker is done with going back to be filled again (to the first
// queue of a chain, whose giver fills them).

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "parse/char_reader.h"

// Token lines as the tokenizer writes them.
struct Token_Block {
    std::vector<char> bytes;
    size_t size = 0;  // of bytes, the part that holds lines
};

// A token line taken apart: what the parser's reading of the line gives,
// in 16 bytes (a large scene has tens of millions of them).
struct Decoded_Token {
    int16_t code = 0;  // as on the line: a file marker, a keyword or 120 + an identifier
    int16_t line = 0;
    uint32_t text_at = 0;  // in the block's bytes
    union {
        double value = 0.0;  // of a number, whose text is not kept
        uint64_t text_size;  // of any other token's text
    };
};
static_assert(sizeof(Decoded_Token) == 16);

// A block of token lines taken apart, then (raw) the lines from the first
// one that is not plain on, as text for the parser's own reading.
struct Token_Batch {
    std::vector<Decoded_Token> tokens;
    Token_Block lines;  // the tokens' texts are in its bytes
    std::string raw;
};

// Whether a block holds room worth filling again.
inline bool worth_keeping(const Token_Block& b) { return b.bytes.capacity() != 0; }
inline bool worth_keeping(const Token_Batch& b) { return b.tokens.capacity() != 0; }

// Thrown to the taker when the giver stopped before the end of its blocks.
struct Hand_Over_Stopped {};

template <class Block>
class Hand_Over {
  public:
    // returns_to: the queue whose giver fills the blocks taken from this
    // one again, when another than this.
    explicit Hand_Over(size_t capacity, Hand_Over* returns_to = nullptr)
        : capacity_(capacity), returns_to_(returns_to) {}

    // --- the giver's side ---
    // Hands a block over, waiting while the queue is full: false, the block
    // only kept for filling again, once the taker has left.
    bool push(Block&& block) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return left_ || queue_.size() < capacity_; });
        if (left_) {
            lock.unlock();
            give_back(std::move(block));
            return false;
        }
        queue_.push_back(std::move(block));
        changed_.notify_all();
        return true;
    }
    // A block, done with, to fill again.
    void recycle(Block&& block) { give_back(std::move(block)); }
    // A block to fill again (its room kept), or a new one.
    Block spare() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (spares_.empty()) return {};
        Block block = std::move(spares_.back());
        spares_.pop_back();
        return block;
    }
    // No more blocks: after the last, or (stopped) at an error.
    void close(bool stopped) {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        stopped_ = stopped;
        changed_.notify_all();
    }

    // --- the taker's side ---
    // The next block, or false after the last one (or once left);
    // Hand_Over_Stopped, after every block given, when the giver stopped
    // early. The block taken before goes back for filling again.
    bool take(Block& block) {
        give_back(std::move(block));
        block = Block{};
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return left_ || closed_ || !queue_.empty(); });
        if (left_) return false;
        if (queue_.empty()) {
            if (stopped_) throw Hand_Over_Stopped{};
            return false;
        }
        block = std::move(queue_.front());
        queue_.pop_front();
        changed_.notify_all();
        return true;
    }
    // The taker is done: whatever still comes is not waited for.
    void leave() {
        std::deque<Block> unread;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            left_ = true;
            unread.swap(queue_);
            changed_.notify_all();
        }
        for (Block& block : unread) give_back(std::move(block));
    }

  private:
    void give_back(Block&& block) {
        if (!worth_keeping(block)) return;
        if (returns_to_ != nullptr) return returns_to_->give_back(std::move(block));
        std::lock_guard<std::mutex> lock(mutex_);
        spares_.push_back(std::move(block));
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block> queue_;
    std::vector<Block> spares_;
    size_t capacity_;
    Hand_Over* returns_to_;
    bool closed_ = false;
    bool stopped_ = false;
    bool left_ = false;
};

using Token_Pipe = Hand_Over<Token_Block>;
using Batch_Pipe = Hand_Over<Token_Batch>;
