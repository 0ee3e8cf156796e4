#pragma once
// Characters of a file or of a stream of blocks, one at a time, with the
// last one put back: what getc and ungetc give, from blocks of bytes, so
// that a character costs a pointer step instead of a stdio call (a scene of
// 20,000 triangles is ten million characters through the tokenizer and the
// parser).

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

// Where the blocks come from.
class Block_Source {
  public:
    virtual ~Block_Source() = default;
    // The next block, which stays readable until the next call: false at the end.
    virtual bool next_block(const char*& data, size_t& size) = 0;
};

// The blocks of a file, read by fread.
class File_Source final : public Block_Source {
  public:
    explicit File_Source(FILE* file) : file_(file), buffer_(BUFFER_SIZE) {}
    bool next_block(const char*& data, size_t& size) override {
        size = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        data = buffer_.data();
        return size != 0;
    }

  private:
    static constexpr size_t BUFFER_SIZE = 1 << 16;
    FILE* file_;
    std::vector<char> buffer_;
};

class Char_Reader {
  public:
    explicit Char_Reader(FILE* file)
        : owned_(std::make_unique<File_Source>(file)), source_(*owned_) {}
    explicit Char_Reader(Block_Source& source) : source_(source) {}

    // The next character as an unsigned char, or EOF.
    int get() {
        if (at_ == end_ && !refill()) return EOF;
        return static_cast<unsigned char>(data_[at_++]);
    }
    // Puts back the character get just gave (never EOF).
    void unget() { --at_; }

    // The characters from here up to the next line feed, when the block
    // holds all of them and the feed; otherwise null (nothing is read).
    const char* line_end() {
        if (at_ == end_ && !refill()) return nullptr;
        return static_cast<const char*>(std::memchr(data_ + at_, '\n', end_ - at_));
    }
    const char* here() const { return data_ + at_; }
    // The end of what the block holds.
    const char* buffered_end() const { return data_ + end_; }
    // Steps over characters from here that the block holds.
    void skip_to(const char* p) { at_ = static_cast<size_t>(p - data_); }

  private:
    bool refill() {
        at_ = 0;
        end_ = 0;
        if (ended_) return false;
        const char* data = nullptr;
        size_t size = 0;
        // An empty block from a stream of blocks is skipped, not taken for the end.
        while (source_.next_block(data, size)) {
            if (size != 0) {
                data_ = data;
                end_ = size;
                return true;
            }
        }
        ended_ = true;
        return false;
    }

    std::unique_ptr<File_Source> owned_;
    Block_Source& source_;
    const char* data_ = nullptr;
    size_t at_ = 0;
    size_t end_ = 0;
    bool ended_ = false;
};
