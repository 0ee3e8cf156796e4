/*
 * A bounded queue under one mutex: push waits for room, take for a block, and used buffers go
 * round through the spares. Both sides wait on one condition variable, so changes wake all
 * waiters.
 */
#include "parse/token_pipe.h"

#include <utility>

void Token_Pipe::push(Token_Block&& block) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return left_ || queue_.size() < capacity_; });
    // Once the taker has left, the giver no longer waits and its buffer is kept for reuse.
    if (left_) {
        spares_.push_back(std::move(block));
        return;
    }
    queue_.push_back(std::move(block));
    changed_.notify_all();
}

Token_Block Token_Pipe::spare() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (spares_.empty()) return {};
    Token_Block block = std::move(spares_.back());
    spares_.pop_back();
    block.size = 0;
    return block;
}

void Token_Pipe::close(bool stopped) {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    stopped_ = stopped;
    changed_.notify_all();
}

bool Token_Pipe::take(Token_Block& block) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!block.bytes.empty()) spares_.push_back(std::move(block));
    block = Token_Block{};
    changed_.wait(lock, [&] { return stopped_ || closed_ || !queue_.empty(); });
    // Tested before the queue, so a stop ends the taking even with blocks still queued.
    if (stopped_) throw Token_Pipe_Stopped{};
    // The wait is over and nothing is queued, so the pipe was closed normally.
    if (queue_.empty()) return false;
    block = std::move(queue_.front());
    queue_.pop_front();
    changed_.notify_all();
    return true;
}

void Token_Pipe::leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    left_ = true;
    for (Token_Block& block : queue_) spares_.push_back(std::move(block));
    queue_.clear();
    changed_.notify_all();
}
