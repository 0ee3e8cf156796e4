#pragma once
// Owns every record of a scene (shapes, objects, textures, colour maps,
// pictures, declared values). Records are never freed one by one: they live as
// long as the store, and pointers between them stay valid.
//
// The records are placed one after another in large blocks (a bump arena):
// no allocation of its own per record, no header beside it. A record whose
// type has a destructor gets a small cleanup node in front of it, and the
// destructors run, latest record first, when the store goes.

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define RECORD_STORE_GUARDS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RECORD_STORE_GUARDS 1
#endif
#endif
#ifndef RECORD_STORE_GUARDS
#define RECORD_STORE_GUARDS 0
#endif

class Record_Store {
  public:
    Record_Store() = default;
    Record_Store(Record_Store&& other) noexcept { swap(other); }
    Record_Store& operator=(Record_Store&& other) noexcept {
        Record_Store gone(std::move(*this));
        swap(other);
        return *this;
    }
    Record_Store(const Record_Store&) = delete;
    Record_Store& operator=(const Record_Store&) = delete;
    ~Record_Store() { release(); }

    // A new record built from the arguments; throws std::bad_alloc when no
    // block can be had.
    template <class T, class... Args>
    T* make(Args&&... args) {
        static_assert((alignof(T) & (alignof(T) - 1)) == 0);
        if constexpr (std::is_trivially_destructible_v<T>) {
            T* record = ::new (place(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
            records_++;
            return record;
        } else {
            // The node and the record in one piece: nothing is allocated
            // between building the record and linking its node.
            constexpr size_t align = alignof(T) > alignof(Cleanup) ? alignof(T) : alignof(Cleanup);
            constexpr size_t offset = (sizeof(Cleanup) + alignof(T) - 1) / alignof(T) * alignof(T);
            std::byte* piece = static_cast<std::byte*>(place(offset + sizeof(T), align));
            T* record = ::new (piece + offset) T(std::forward<Args>(args)...);
            Cleanup* node = ::new (piece) Cleanup{cleanups_, record, &destroy<T>};
            cleanups_ = node;
            records_++;
            return record;
        }
    }

    // Where the store stands, to go back to while nothing made since needs
    // its destructor run or a block of its own.
    struct Mark {
        const void* block;
        size_t cursor, records, bytes_held, bytes_used;
        const void* cleanups;
    };
    Mark mark() const { return {blocks_, cursor_, records_, bytes_held_, bytes_used_, cleanups_}; }
    // Forgets every record made since the mark, whose room the next records
    // take again; the caller no longer uses them. False, and nothing
    // forgotten, when they cannot be: one of them has a destructor or a
    // block of its own, or more than one block was started since.
    bool rewind(const Mark& m);

    // How many records were made.
    size_t size() const { return records_; }
    // The bytes of every block the store holds (what it takes from the
    // allocator, the records and their padding included).
    size_t bytes_held() const { return bytes_held_; }
    // The bytes given to records so far, their alignment padding and
    // cleanup nodes included.
    size_t bytes_used() const { return bytes_used_; }

    // Under AddressSanitizer every record is followed by a poisoned guard of
    // this size, and the free part of each block is poisoned, so that a
    // record written past its end is caught as a separate allocation's
    // would be.
    static constexpr size_t GUARD_BYTES = RECORD_STORE_GUARDS ? 32 : 0;

    // Size of an ordinary block; a larger request gets a block of its own.
    static constexpr size_t BLOCK_BYTES = size_t{1} << 20;
    // The first blocks are smaller, for the many small scenes.
    static constexpr size_t FIRST_BLOCK_BYTES = size_t{4} << 10;

  private:
    struct Cleanup {
        Cleanup* next;  // the node of the record made before
        void* record;
        void (*destroy)(void*);
    };
    struct Block {
        Block* previous;
        size_t bytes;  // the whole block, this header included
    };

    template <class T>
    static void destroy(void* record) {
        static_cast<T*>(record)->~T();
    }

    // Room for bytes at the alignment (a power of two), and its guard.
    void* place(size_t bytes, size_t align) {
        size_t start = (cursor_ + (align - 1)) & ~(align - 1);
        size_t end = start + bytes + GUARD_BYTES;
        if (blocks_ == nullptr || start < cursor_ || end < start || end > end_)
            return place_in_new_block(bytes, align);
        bytes_used_ += end - cursor_;
        cursor_ = end;
        return open(start, bytes);
    }
    // The record's bytes, made usable (under AddressSanitizer).
    static void* open(size_t start, size_t bytes) {
        if constexpr (GUARD_BYTES == 0) {
            (void)bytes;
            return reinterpret_cast<void*>(start);
        } else {
            return open_guarded(start, bytes);
        }
    }
    static void* open_guarded(size_t start, size_t bytes);
    void* place_in_new_block(size_t bytes, size_t align);
    void release() noexcept;
    void swap(Record_Store& other) noexcept;

    Block* blocks_ = nullptr;  // the newest block; each links to the one before
    size_t cursor_ = 0;        // address of the first free byte of the current block
    size_t end_ = 0;           // address just past the current block
    size_t next_block_bytes_ = FIRST_BLOCK_BYTES;
    Cleanup* cleanups_ = nullptr;  // the latest record's node first
    size_t records_ = 0;
    size_t bytes_held_ = 0;
    size_t bytes_used_ = 0;
};
