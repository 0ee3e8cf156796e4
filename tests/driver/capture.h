#pragma once
// A Console whose output lands in strings, for tests of what the driver prints.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/console.h"

class Captured_Console {
  public:
    Captured_Console() {
        out_ = open_memstream(&out_text_, &out_size_);
        err_ = open_memstream(&err_text_, &err_size_);
    }
    ~Captured_Console() {
        std::fclose(out_);
        std::fclose(err_);
        std::free(out_text_);
        std::free(err_text_);
    }
    Captured_Console(const Captured_Console&) = delete;
    Captured_Console& operator=(const Captured_Console&) = delete;

    Console console() const { return Console{out_, err_}; }
    std::string out() {
        std::fflush(out_);
        return std::string(out_text_, out_size_);
    }
    std::string err() {
        std::fflush(err_);
        return std::string(err_text_, err_size_);
    }

  private:
    FILE* out_;
    FILE* err_;
    char* out_text_ = nullptr;
    char* err_text_ = nullptr;
    size_t out_size_ = 0, err_size_ = 0;
};

// The last end.size() characters of text (all of it when shorter), to compare with end.
inline std::string tail_like(const std::string& text, const std::string& end) {
    return text.size() < end.size() ? text : text.substr(text.size() - end.size());
}
