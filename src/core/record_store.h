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

    // How many records were made.
    size_t size() const { return records_; }
    // The bytes of every block the store holds (what it takes from the
    // allocator, the records and their padding included).
    size_t bytes_held() const { return bytes_held_; }
    // The bytes given to records so far, their alignment padding and
    // cleanup nodes included.
    size_t bytes_used() const { return bytes_used_; }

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

    // Room for bytes at the alignment (a power of two).
    void* place(size_t bytes, size_t align) {
        size_t start = (cursor_ + (align - 1)) & ~(align - 1);
        if (blocks_ == nullptr || start < cursor_ || start + bytes < start || start + bytes > end_)
            return place_in_new_block(bytes, align);
        bytes_used_ += start + bytes - cursor_;
        cursor_ = start + bytes;
        return reinterpret_cast<void*>(start);
    }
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
