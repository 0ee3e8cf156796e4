#pragma once
// The tokenizer's machinery, shared by the pass over a whole file and the
// pass over a scene cut into chunks: characters to token lines, identifiers
// to the symbol table, and where the lines and the messages go.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "parse/char_reader.h"
#include "parse/keywords.h"
#include "parse/token_pipe.h"
#include "parse/tokenizer.h"

struct Console;

namespace tokenizing {

// Where blocks of token lines go: take may keep the vector's bytes (swapping
// in another vector); the first size bytes are lines.
class Line_Sink {
  public:
    virtual ~Line_Sink() = default;
    virtual void take(std::vector<char>& lines, size_t size) = 0;
};

// Thrown by a tokenizer reading a chunk ahead (see Ahead) where
// only the pass in file order can tell what comes: an INCLUDE, or the
// chunk's end inside a token.
struct Chunk_Cut {};

// Keyword spellings to codes: an open table with a hash of a few
// characters, a fraction of a general hash map's cost on every word.
class Keyword_Finder {
  public:
    Keyword_Finder() {
        // The first entry of a spelling wins, as a walk down the table finds it.
        for (const Keyword& k : Keyword_Table) {
            size_t at = slot(k.spelling);
            while (codes_[at] >= 0 && spellings_[at] != k.spelling) at = (at + 1) % SLOTS;
            if (codes_[at] >= 0) continue;
            spellings_[at] = k.spelling;
            codes_[at] = k.code;
        }
    }
    // The code of a keyword, or -1.
    int find(std::string_view word) const {
        for (size_t at = slot(word); codes_[at] >= 0; at = (at + 1) % SLOTS)
            if (same(spellings_[at], word)) return codes_[at];
        return -1;
    }

  private:
    // Words are short: a loop compares them sooner than a call.
    static bool same(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    static constexpr size_t SLOTS = 512;  // a power of two, past four times the keywords
    static size_t slot(std::string_view w) {
        if (w.empty()) return 0;
        const auto c = [&](size_t i) {
            return static_cast<size_t>(static_cast<unsigned char>(w[i]));
        };
        return (w.size() * 131 + c(0) * 31 + c(w.size() / 2) * 7 + c(w.size() - 1)) % SLOTS;
    }
    std::array<std::string_view, SLOTS> spellings_{};
    std::array<int, SLOTS> codes_ = [] {
        std::array<int, SLOTS> a{};
        a.fill(-1);
        return a;
    }();
};
static_assert(Keyword_Table.size() * 4 < 512);

// How a tokenizer reads: a file in order, or a chunk read ahead of the
// file order from an assumed start (no INCLUDE taken, messages held).
struct Ahead {
    bool reading_ahead = false;
    bool ends_early = false;      // the input ends before the scene does
    std::string* held = nullptr;  // where the messages go instead of the console
    // Where the lines go taken apart as they are written, the text places
    // counted from the first line's start (or null).
    std::vector<Decoded_Token>* taken_apart = nullptr;
};

class Tokenizer {
  public:
    // symbol_file: where new identifiers are written (or null); block_size:
    // the bytes of lines held before they go to the sink.
    Tokenizer(Symbol_Table& symbols, FILE* symbol_file, Line_Sink& sink, size_t block_size,
              Console& console, Ahead ahead = {});
    // Whatever ends the pass, an error included, the lines so far reach the sink.
    ~Tokenizer();
    Tokenizer(const Tokenizer&) = delete;
    Tokenizer& operator=(const Tokenizer&) = delete;

    // The file's marker, then its tokens.
    void tokenize_file(const std::string& file_name, FILE* file);
    // The tokens of the top-level file's text from the source, from line
    // line on (no marker first).
    void tokenize_text(const std::string& file_name, Block_Source& text, int16_t line);
    void write_marker(const std::string& name);
    void flush_tokens();
    // Room for the lines to come, before the first (what was there goes to room).
    void lend_room(std::vector<char>& room) { token_lines_.swap(room); }

    int16_t line() const { return line_; }
    // Whether every line went to taken_apart (none was other than plain).
    bool lines_plain() const { return lines_plain_; }
    // Between two tokens of the top-level file, where a pass may stop or start.
    bool between_tokens() const { return between_tokens_ && include_depth_ == 0; }

  private:
    // Whether the current file goes on after one token.
    enum class Next { MORE, DONE };

    void tokenize_input();
    Next read_token();
    Next skip_whitespace();
    Next read_comment();
    template <class Keep>
    bool take_buffered(Keep keep);
    Next read_number();
    Next read_word();
    Next read_quoted();  // the text up to the closing quote, into the token text
    Next read_string();
    Next read_include();
    void write_word();
    void end_inside_token();

    void write_token(int code);
    void write_token_line(int code, const char* text, size_t text_length, size_t readable);
    void take_apart(int code, const char* text, size_t text_length);
    void token_error(const char* message);
    void say(const char* text);
    void illegal_character(int c);
    void append_char(char c);
    void empty_text();
    void end_text();  // the terminator after the text's last character
    void next_line() { line_ = static_cast<int16_t>(static_cast<uint16_t>(line_) + 1u); }

    // One character of the scene, and one put back (always the last one read).
    int next_char() { return input_->get(); }
    void put_back(int) { input_->unget(); }

    Keyword_Finder keywords_;
    Symbol_Table& symbols_;
    int16_t line_ = 1;
    std::string file_name_;
    Char_Reader* input_ = nullptr;  // of the file being read
    FILE* symbol_file_;
    Line_Sink& sink_;
    size_t block_size_;
    Ahead ahead_;
    bool between_tokens_ = false;
    bool lines_plain_ = true;
    size_t flushed_ = 0;  // bytes of lines handed to the sink
    // Token lines not yet handed on: one hand-over for many lines costs a
    // fraction of a call for each.
    static constexpr size_t SPARE_ROOM = 32;  // past the last line, for the whole-word copies
    static constexpr size_t CODE_DIGITS = 4;  // a tabled code's digits, with room to spare
    static constexpr size_t LINE_PART = 8;    // " -32768 " at the longest
    std::vector<char> token_lines_;
    size_t token_used_ = 0;
    std::array<char, LINE_PART> line_part_{};  // " line " for line_part_line_
    size_t line_part_length_ = 0;
    int line_part_line_ = -1 - 0xFFFF;  // none yet
    // The digits of codes 0 to 999 (every keyword and identifier code).
    std::array<std::array<char, CODE_DIGITS>, 1000> code_table_{};
    std::array<uint8_t, 1000> code_lengths_{};
    Console& console_;
    std::array<char, TOKEN_TEXT_LIMIT> text_{};
    int16_t text_length_ = 0;
    size_t text_chars_ = 0;  // before the text's first NUL
    int include_depth_ = 0;
};

}  // namespace tokenizing
