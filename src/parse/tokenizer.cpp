#include "parse/tokenizer.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/console.h"
#include "core/error.h"
#include "core/input_file.h"
#include "parse/char_reader.h"
#include "parse/keywords.h"
#include "parse/token_pipe.h"

namespace {

bool is_whitespace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_word_char(int c) { return is_letter(c) || is_digit(c) || c == '_'; }

// The token code of a punctuation character, or -1.
int punctuation_code(int c) {
    switch (c) {
        case '!':
            return EXCLAMATION_TOKEN;
        case '#':
            return HASH_TOKEN;
        case '$':
            return DOLLAR_TOKEN;
        case '%':
            return PERCENT_TOKEN;
        case '&':
            return AMPERSAND_TOKEN;
        case '\'':
            return SINGLE_QUOTE_TOKEN;
        case '(':
            return LEFT_PAREN_TOKEN;
        case ')':
            return RIGHT_PAREN_TOKEN;
        case '*':
            return STAR_TOKEN;
        case '+':
            return PLUS_TOKEN;
        case ',':
            return COMMA_TOKEN;
        case '-':
            return DASH_TOKEN;
        case '/':
            return SLASH_TOKEN;
        case ':':
            return COLON_TOKEN;
        case ';':
            return SEMI_COLON_TOKEN;
        case '<':
            return LEFT_ANGLE_TOKEN;
        case '=':
            return EQUALS_TOKEN;
        case '>':
            return RIGHT_ANGLE_TOKEN;
        case '?':
            return QUESTION_TOKEN;
        case '@':
            return AT_TOKEN;
        case '[':
            return LEFT_SQUARE_TOKEN;
        case ']':
            return RIGHT_SQUARE_TOKEN;
        case '\\':
            return BACK_SLASH_TOKEN;
        case '^':
            return HAT_TOKEN;
        case '`':
            return BACK_QUOTE_TOKEN;
        case '|':
            return BAR_TOKEN;
        case '~':
            return TILDE_TOKEN;
        default:
            return -1;
    }
}

// The digits of a decimal number ("%d"), written backwards from end.
char* format_int(int value, char* end) {
    unsigned magnitude =
        value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        *--end = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0);
    if (value < 0) *--end = '-';
    return end;
}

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

class Tokenizer {
  public:
    // pipe: where each block of lines goes too, once written (or null);
    // block_size: the bytes of lines held before they are written.
    Tokenizer(FILE* symbol_file, FILE* token_file, Token_Pipe* pipe, size_t block_size,
              Console& console)
        : symbol_file_(symbol_file),
          token_file_(token_file),
          pipe_(pipe),
          block_size_(block_size),
          token_lines_(block_size),
          console_(console) {
        for (size_t code = 0; code < code_table_.size(); ++code) {
            std::array<char, 16> digits;
            char* const end = digits.data() + digits.size();
            const char* const p = format_int(static_cast<int>(code), end);
            code_lengths_[code] = static_cast<uint8_t>(end - p);
            std::memcpy(code_table_[code].data(), p, code_lengths_[code]);
        }
    }
    // Whatever ends the pass, an error included, the lines so far reach the
    // file (and the pipe, whose reader is of no account after an error).
    ~Tokenizer() {
        try {
            flush_tokens();
        } catch (...) {
        }
    }
    Tokenizer(const Tokenizer&) = delete;
    Tokenizer& operator=(const Tokenizer&) = delete;

    void tokenize_file(const std::string& file_name, FILE* file);
    void flush_tokens();

  private:
    // Whether the current file goes on after one token.
    enum class Next { MORE, DONE };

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

    void write_token(int code);
    void write_token_line(int code, const char* text, size_t text_length, size_t readable);
    void write_marker(const std::string& name);
    void token_error(const char* message);
    void append_char(char c);
    void empty_text();
    void end_text();  // the terminator after the text's last character
    void next_line() { line_ = static_cast<int16_t>(static_cast<uint16_t>(line_) + 1u); }

    // One character of the scene, and one put back (always the last one read).
    int next_char() { return input_->get(); }
    void put_back(int) { input_->unget(); }

    Keyword_Finder keywords_;
    Symbol_Table symbols_;
    int16_t line_ = 1;
    std::string file_name_;
    Char_Reader* input_ = nullptr;  // of the file being read
    FILE* symbol_file_;
    FILE* token_file_;
    Token_Pipe* pipe_;
    size_t block_size_;
    // "Token.data" lines not yet written: one fwrite for many lines costs a
    // fraction of stdio's calls for each.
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

void Tokenizer::tokenize_file(const std::string& file_name, FILE* file) {
    Char_Reader input(file);
    file_name_ = file_name;
    input_ = &input;
    write_marker(file_name_);
    while (read_token() == Next::MORE) {
    }
}

Tokenizer::Next Tokenizer::skip_whitespace() {
    // The blanks the buffer holds in one sweep, the rest as they come.
    const char* p = input_->here();
    const char* const end = input_->buffered_end();
    for (; p != end && is_whitespace(static_cast<unsigned char>(*p)); ++p)
        if (*p == '\n') next_line();
    input_->skip_to(p);
    if (p != end) return Next::MORE;
    for (;;) {
        int c = next_char();
        if (c == EOF) return Next::DONE;
        if (!is_whitespace(c)) {
            put_back(c);
            return Next::MORE;
        }
        if (c == '\n') next_line();
    }
}

Tokenizer::Next Tokenizer::read_token() {
    if (skip_whitespace() == Next::DONE) return Next::DONE;
    int c = next_char();
    if (c == EOF) return Next::DONE;
    empty_text();

    if (c == '{') return read_comment();
    if (c == '"') return read_string();
    if (is_digit(c)) {
        put_back(c);
        return read_number();
    }
    if (is_letter(c) || c == '_') {
        put_back(c);
        return read_word();
    }
    if (int code = punctuation_code(c); code >= 0) {
        write_token(code);
        return Next::MORE;
    }
    std::fprintf(console_.out, "Error on line %d\n", line_);
    std::fprintf(console_.out, "Illegal character in input file, value is %02x\n", c);
    return Next::MORE;
}

// Nesting is a count, so a file of nothing but "{" cannot exhaust the stack.
Tokenizer::Next Tokenizer::read_comment() {
    uint64_t depth = 1;
    for (;;) {
        int c = next_char();
        if (c == EOF) {
            token_error("No closing comment found");
            return Next::DONE;
        }
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth == 0) return Next::MORE;
        } else if (c == '\n') {
            next_line();
        }
    }
}

// The characters from here that keep takes, when the buffer holds them and
// the one after and they fit the text with its terminator (no "String too
// long"): copied into the text at once and stepped over. False, with nothing
// read, for any other token, which the character loop then takes.
template <class Keep>
bool Tokenizer::take_buffered(Keep keep) {
    const char* const start = input_->here();
    const char* const end = input_->buffered_end();
    const char* p = start;
    while (p != end && keep(static_cast<unsigned char>(*p))) ++p;
    const auto n = static_cast<size_t>(p - start);
    if (p == end || n + 1 >= TOKEN_TEXT_LIMIT) return false;
    std::memcpy(text_.data(), start, n);
    text_[n] = '\0';
    text_length_ = static_cast<int16_t>(n + 1);
    text_chars_ = n;
    input_->skip_to(p);
    return true;
}

Tokenizer::Next Tokenizer::read_number() {
    auto number_char = [point = false](int c) mutable {
        if (c == '.' && !point) return point = true;
        return is_digit(c);
    };
    if (take_buffered(number_char)) {
        write_token(FLOAT_TOKEN);
        return Next::MORE;
    }
    bool seen_point = false;
    for (;;) {
        int c = next_char();
        if (c == EOF) {
            token_error("Unexpected end of file");
            return Next::DONE;
        }
        if (is_digit(c)) {
            append_char(static_cast<char>(c));
        } else if (c == '.' && !seen_point) {
            seen_point = true;
            append_char(static_cast<char>(c));
        } else {
            put_back(c);
            break;
        }
    }
    end_text();
    write_token(FLOAT_TOKEN);
    return Next::MORE;
}

Tokenizer::Next Tokenizer::read_quoted() {
    for (;;) {
        int c = next_char();
        if (c == EOF) {
            token_error("No end quote for string");
            return Next::DONE;
        }
        if (c == '"') break;
        append_char(static_cast<char>(c));
    }
    end_text();
    return Next::MORE;
}

Tokenizer::Next Tokenizer::read_string() {
    if (read_quoted() == Next::DONE) return Next::DONE;
    write_token(STRING_TOKEN);
    return Next::MORE;
}

Tokenizer::Next Tokenizer::read_word() {
    if (!take_buffered(is_word_char)) {
        for (;;) {
            int c = next_char();
            if (c == EOF) {
                token_error("Unexpected end of file");
                return Next::DONE;
            }
            if (!is_word_char(c)) {
                put_back(c);
                break;
            }
            append_char(static_cast<char>(c));
        }
        end_text();
    }

    const std::string_view word(text_.data(), text_chars_);
    if (const int code = keywords_.find(word); code >= 0) {
        if (code == INCLUDE_TOKEN) return read_include();
        write_token(code);
        return Next::MORE;
    }
    write_word();
    return Next::MORE;
}

// An identifier: its number from the table, or the next one.
void Tokenizer::write_word() {
    const std::string_view word(text_.data(), text_chars_);
    for (size_t n = 0; n < symbols_.names.size(); ++n) {
        if (symbols_.names[n] == word) {
            write_token(120 + static_cast<int>(n) + 1);
            return;
        }
    }
    const int count = static_cast<int>(symbols_.names.size()) + 1;
    if (count >= SYMBOL_LIMIT) throw Fatal_Error(Fatal_Kind::STARTUP, "\nToo many symbols\n");
    symbols_.names.emplace_back(word.substr(0, 39));
    std::fprintf(symbol_file_, "%s\n", symbols_.names.back().c_str());
    write_token(120 + count);
}

Tokenizer::Next Tokenizer::read_include() {
    if (skip_whitespace() == Next::DONE || next_char() != '"')
        throw Fatal_Error(Fatal_Kind::STARTUP, "Start quote expected\n");

    empty_text();
    if (read_quoted() == Next::DONE) return Next::DONE;
    const std::string name(text_.data());

    if (include_depth_ >= INCLUDE_DEPTH_LIMIT)
        throw Fatal_Error(
            Fatal_Kind::CLOSE_DOWN,
            format_message("Includes nested too deeply (more than %d) at include file %s\n",
                           INCLUDE_DEPTH_LIMIT, name.c_str()));
    Input_File included(std::fopen(name.c_str(), "r"));
    if (!included)
        throw Fatal_Error(Fatal_Kind::CLOSE_DOWN,
                          format_message("Cannot open include file %s\n", name.c_str()));

    write_token(INCLUDE_TOKEN);

    const int16_t saved_line = line_;
    Char_Reader* const saved_input = input_;
    const std::string saved_name = file_name_;
    line_ = 1;
    ++include_depth_;
    tokenize_file(name, included.get());
    --include_depth_;
    included.reset();

    input_ = saved_input;
    line_ = saved_line;
    file_name_ = saved_name;
    write_marker(file_name_);
    return Next::MORE;
}

void Tokenizer::write_token(int code) {
    write_token_line(code, text_.data(), text_chars_, text_.size());
}

// A file marker carries the whole file name, past the text limit.
void Tokenizer::write_marker(const std::string& name) {
    write_token_line(static_cast<int>(INCLUDE_TOKEN), name.c_str(), std::strlen(name.c_str()), 0);
}

// "code line text\n", as "%d %d %s\n" writes it, without the cost of
// parsing a format for every token: the line number's part is kept for the
// many tokens of one line, the codes' digits come from a table, and the
// short pieces go in whole-word copies into the room kept spare at the
// buffer's end (the next line writes over what they carry past their own
// end). text_length: the text's, up to its first NUL; readable: how many
// bytes of text may be read (at least its length and terminator), or 0 for
// a text of any length.
void Tokenizer::write_token_line(int code, const char* text, size_t text_length, size_t readable) {
    if (line_ != line_part_line_) {
        // " line ": at most " -32768 ".
        std::array<char, 16> digits;
        char* const end = digits.data() + digits.size();
        char* p = end;
        *--p = ' ';
        p = format_int(line_, p);
        *--p = ' ';
        line_part_length_ = static_cast<size_t>(end - p);
        std::memcpy(line_part_.data(), p, line_part_length_);
        line_part_line_ = line_;
    }
    std::array<char, 16> code_digits;
    const char* code_start = nullptr;
    size_t code_length = 0;
    const bool tabled = code >= 0 && static_cast<size_t>(code) < code_table_.size();
    if (tabled) {
        code_start = code_table_[static_cast<size_t>(code)].data();
        code_length = code_lengths_[static_cast<size_t>(code)];
    } else {
        char* const end = code_digits.data() + code_digits.size();
        code_start = format_int(code, end);
        code_length = static_cast<size_t>(end - code_start);
    }
    const size_t length = code_length + line_part_length_ + text_length + 1;
    if (token_used_ + length + SPARE_ROOM > token_lines_.size()) {
        flush_tokens();
        // A long file name.
        if (length + SPARE_ROOM > token_lines_.size()) token_lines_.resize(length + SPARE_ROOM);
    }
    char* to = token_lines_.data() + token_used_;
    if (tabled)
        std::memcpy(to, code_start, CODE_DIGITS);
    else
        std::memcpy(to, code_start, code_length);
    to += code_length;
    std::memcpy(to, line_part_.data(), LINE_PART);
    to += line_part_length_;
    if (readable >= TOKEN_TEXT_LIMIT)
        std::memcpy(to, text, TOKEN_TEXT_LIMIT);
    else
        std::memcpy(to, text, text_length);
    to[text_length] = '\n';
    token_used_ += length;
}

void Tokenizer::flush_tokens() {
    if (token_used_ == 0) return;
    if (token_file_ != nullptr) std::fwrite(token_lines_.data(), 1, token_used_, token_file_);
    if (pipe_ != nullptr) {
        Token_Block block{std::move(token_lines_), token_used_};
        token_used_ = 0;
        token_lines_ = pipe_->spare().bytes;
        pipe_->push(std::move(block));
        if (token_lines_.size() < block_size_) token_lines_.resize(block_size_);
    }
    token_used_ = 0;
}

void Tokenizer::token_error(const char* message) {
    std::fprintf(console_.out, "Error on line %d\n", line_);
    std::fprintf(console_.out, "%s\n", message);
    std::fprintf(console_.out, "\n\n\n");
}

// Texts of 19 characters or more are reported once and cut to 19: the
// terminator goes through here too and lands on the 20th place at the latest.
void Tokenizer::append_char(char c) {
    if (text_length_ >= TOKEN_TEXT_LIMIT) return;
    text_[static_cast<size_t>(text_length_)] = c;
    ++text_length_;
    if (text_length_ == TOKEN_TEXT_LIMIT) {
        token_error("String too long");
        text_[TOKEN_TEXT_LIMIT - 1] = '\0';
    }
}

void Tokenizer::end_text() {
    append_char('\0');
    text_chars_ = std::strlen(text_.data());
}

void Tokenizer::empty_text() {
    text_chars_ = 0;
    text_length_ = 0;
    text_[0] = '\0';
}

}  // namespace

void tokenize(const std::string& file_name, FILE* input, FILE* symbol_file, FILE* token_file,
              Console& console) {
    Tokenizer tokenizer(symbol_file, token_file, nullptr, size_t{1} << 16, console);
    tokenizer.tokenize_file(file_name, input);
    tokenizer.flush_tokens();
}

void tokenize_to_pipe(const std::string& file_name, FILE* input, FILE* symbol_file,
                      Token_Pipe& pipe, size_t block_size, Console& console) {
    Tokenizer tokenizer(symbol_file, nullptr, &pipe, block_size, console);
    tokenizer.tokenize_file(file_name, input);
    tokenizer.flush_tokens();
}
