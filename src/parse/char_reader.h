#pragma once
// Characters of a file, one at a time, with the last one put back: what
// getc and ungetc give, from a buffer of its own filled by fread, so that a
// character costs a pointer step instead of a stdio call (a scene of 20,000
// triangles is ten million characters through the tokenizer and the
// parser).

#include <cstdio>
#include <cstring>
#include <vector>

class Char_Reader {
  public:
    explicit Char_Reader(FILE* file) : file_(file), buffer_(BUFFER_SIZE) {}

    // The next character as an unsigned char, or EOF.
    int get() {
        if (at_ == end_ && !refill()) return EOF;
        return static_cast<unsigned char>(buffer_[at_++]);
    }
    // Puts back the character get just gave (never EOF).
    void unget() { --at_; }

    // The characters from here up to the next line feed, when the buffer
    // holds all of them and the feed; otherwise null (nothing is read).
    const char* line_end() {
        if (at_ == end_ && !refill()) return nullptr;
        return static_cast<const char*>(std::memchr(buffer_.data() + at_, '\n', end_ - at_));
    }
    const char* here() const { return buffer_.data() + at_; }
    // The end of what the buffer holds now.
    const char* buffered_end() const { return buffer_.data() + end_; }
    // Steps over characters from here that the buffer holds.
    void skip_to(const char* p) { at_ = static_cast<size_t>(p - buffer_.data()); }

  private:
    static constexpr size_t BUFFER_SIZE = 1 << 16;

    bool refill() {
        end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        at_ = 0;
        return end_ != 0;
    }

    FILE* file_;
    std::vector<char> buffer_;
    size_t at_ = 0;
    size_t end_ = 0;
};
