#include "core/record_store.h"

#include <cstdint>

#if RECORD_STORE_GUARDS
#include <sanitizer/asan_interface.h>
#endif

namespace {

size_t address_of(const void* p) { return reinterpret_cast<uintptr_t>(p); }

void poison(void* at, size_t bytes) {
#if RECORD_STORE_GUARDS
    ASAN_POISON_MEMORY_REGION(at, bytes);
#else
    (void)at;
    (void)bytes;
#endif
}

void unpoison(void* at, size_t bytes) {
#if RECORD_STORE_GUARDS
    ASAN_UNPOISON_MEMORY_REGION(at, bytes);
#else
    (void)at;
    (void)bytes;
#endif
}

}  // namespace

void* Record_Store::open_guarded(size_t start, size_t bytes) {
    void* at = reinterpret_cast<void*>(start);
    unpoison(at, bytes);
    return at;
}

// A request of more than a quarter of an ordinary block gets a block of its
// own, and the current block stays current; anything smaller starts a new
// current block, whose sizes double up to BLOCK_BYTES.
void* Record_Store::place_in_new_block(size_t bytes, size_t align) {
    const size_t header = sizeof(Block);
    const size_t slack = align > alignof(std::max_align_t) ? align : 0;
    const bool own = bytes > BLOCK_BYTES / 4;
    const size_t needed = header + slack + bytes + GUARD_BYTES;
    size_t block_bytes = own ? needed : next_block_bytes_;
    if (!own) {
        while (block_bytes < needed) block_bytes *= 2;
        if (next_block_bytes_ < BLOCK_BYTES) next_block_bytes_ *= 2;
    }
    if (needed < bytes) throw std::bad_alloc();  // the sum wrapped

    auto* block = static_cast<Block*>(::operator new(block_bytes));
    block->bytes = block_bytes;
    poison(block + 1, block_bytes - header);
    bytes_held_ += block_bytes;
    const size_t first = address_of(block) + header;
    const size_t start = (first + (align - 1)) & ~(align - 1);
    const size_t end = start + bytes + GUARD_BYTES;
    bytes_used_ += end - first;
    if (own && blocks_ != nullptr) {
        // Behind the current block in the list, which stays current.
        block->previous = blocks_->previous;
        blocks_->previous = block;
    } else {
        block->previous = blocks_;
        blocks_ = block;
        cursor_ = end;
        end_ = address_of(block) + block_bytes;
    }
    return open(start, bytes);
}

// The records since the mark lie above its cursor in its block, or, when a
// block was started since (and kept: the next records take its room), in
// that block and maybe the end of the one before.
bool Record_Store::rewind(const Mark& m) {
    if (m.cleanups != cleanups_ || blocks_ == nullptr) return false;
    size_t from = m.cursor;
    if (m.block != blocks_) {
        if (blocks_->previous != m.block || m.bytes_held + blocks_->bytes != bytes_held_)
            return false;
        from = address_of(blocks_) + sizeof(Block);
    } else if (m.bytes_held != bytes_held_ || m.cursor > cursor_) {
        return false;
    }
    poison(reinterpret_cast<void*>(from), cursor_ - from);
    cursor_ = from;
    records_ = m.records;
    bytes_used_ = m.bytes_used;
    return true;
}

void Record_Store::release() noexcept {
    for (Cleanup* c = cleanups_; c != nullptr; c = c->next) c->destroy(c->record);
    cleanups_ = nullptr;
    while (blocks_ != nullptr) {
        Block* previous = blocks_->previous;
        unpoison(blocks_ + 1, blocks_->bytes - sizeof(Block));
        ::operator delete(static_cast<void*>(blocks_));
        blocks_ = previous;
    }
    cursor_ = end_ = 0;
    next_block_bytes_ = FIRST_BLOCK_BYTES;
    records_ = bytes_held_ = bytes_used_ = 0;
}

void Record_Store::swap(Record_Store& other) noexcept {
    std::swap(blocks_, other.blocks_);
    std::swap(cursor_, other.cursor_);
    std::swap(end_, other.end_);
    std::swap(next_block_bytes_, other.next_block_bytes_);
    std::swap(cleanups_, other.cleanups_);
    std::swap(records_, other.records_);
    std::swap(bytes_held_, other.bytes_held_);
    std::swap(bytes_used_, other.bytes_used_);
}
