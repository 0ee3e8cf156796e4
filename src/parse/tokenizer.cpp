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
#include "parse/token_line.h"
#include "parse/tokenizer_core.h"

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

// The digits of codes 0 to 999 (every keyword and identifier code).
struct Code_Digits {
    std::array<std::array<char, 4>, 1000> digits{};
    std::array<uint8_t, 1000> lengths{};
    Code_Digits() {
        for (size_t code = 0; code < digits.size(); ++code) {
            std::array<char, 16> text;
            char* const end = text.data() + text.size();
            const char* const p = format_int(static_cast<int>(code), end);
            lengths[code] = static_cast<uint8_t>(end - p);
            std::memcpy(digits[code].data(), p, lengths[code]);
        }
    }
};

}  // namespace

namespace tokenizing {

Tokenizer::Tokenizer(Symbol_Table& symbols, FILE* symbol_file, Line_Sink& sink, size_t block_size,
                     Console& console, Ahead ahead)
    : symbols_(symbols),
      symbol_file_(symbol_file),
      sink_(sink),
      block_size_(block_size),
      ahead_(ahead),
      console_(console) {
    static const Code_Digits codes;
    code_table_ = codes.digits;
    code_lengths_ = codes.lengths;
}

Tokenizer::~Tokenizer() {
    try {
        flush_tokens();
    } catch (...) {
    }
}

void Tokenizer::tokenize_file(const std::string& file_name, FILE* file) {
    Char_Reader input(file);
    file_name_ = file_name;
    input_ = &input;
    write_marker(file_name_);
    tokenize_input();
}

void Tokenizer::tokenize_text(const std::string& file_name, Block_Source& text, int16_t line) {
    Char_Reader input(text);
    file_name_ = file_name;
    input_ = &input;
    line_ = line;
    tokenize_input();
}

void Tokenizer::tokenize_input() {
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
    between_tokens_ = true;
    const Next blanks = skip_whitespace();
    between_tokens_ = false;
    if (blanks == Next::DONE) return Next::DONE;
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
    illegal_character(c);
    return Next::MORE;
}

// Nesting is a count, so a file of nothing but "{" cannot exhaust the stack.
Tokenizer::Next Tokenizer::read_comment() {
    uint64_t depth = 1;
    for (;;) {
        int c = next_char();
        if (c == EOF) {
            end_inside_token();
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
            end_inside_token();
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
            end_inside_token();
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
                end_inside_token();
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
    if (symbol_file_ != nullptr) std::fprintf(symbol_file_, "%s\n", symbols_.names.back().c_str());
    write_token(120 + count);
}

Tokenizer::Next Tokenizer::read_include() {
    if (ahead_.reading_ahead) throw Chunk_Cut{};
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
        if (token_lines_.size() < block_size_) token_lines_.resize(block_size_);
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
    if (ahead_.taken_apart != nullptr) take_apart(code, to, text_length);
    token_used_ += length;
}

// What decode_block makes of the line just written, as long as every line
// so far was plain: a text with a line feed in it (a string's) cuts its
// line in two, and a number past the quick reading stops the taking apart.
void Tokenizer::take_apart(int code, const char* text, size_t text_length) {
    if (!lines_plain_) return;
    Decoded_Token token;
    token.code = static_cast<int16_t>(code);
    token.line = line_;
    token.text_at =
        static_cast<uint32_t>(flushed_ + static_cast<size_t>(text - token_lines_.data()));
    if (code == FLOAT_TOKEN) {
        if (!token_line::quick_float(text, text + text_length, token.value)) lines_plain_ = false;
    } else {
        // Only a string holds a line feed.
        if (code == STRING_TOKEN && std::memchr(text, '\n', text_length) != nullptr)
            lines_plain_ = false;
        token.text_size = text_length;
    }
    if (lines_plain_) ahead_.taken_apart->push_back(token);
}

void Tokenizer::flush_tokens() {
    if (token_used_ == 0) return;
    const size_t used = token_used_;
    token_used_ = 0;
    flushed_ += used;
    sink_.take(token_lines_, used);
}

// Past the end of a chunk read ahead, a token may go on in the next one.
void Tokenizer::end_inside_token() {
    if (ahead_.ends_early) throw Chunk_Cut{};
}

void Tokenizer::say(const char* text) {
    if (ahead_.held != nullptr)
        ahead_.held->append(text);
    else
        std::fputs(text, console_.out);
}

void Tokenizer::token_error(const char* message) {
    say(format_message("Error on line %d\n%s\n\n\n\n", line_, message).c_str());
}

void Tokenizer::illegal_character(int c) {
    say(format_message("Error on line %d\nIllegal character in input file, value is %02x\n", line_,
                       c)
            .c_str());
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

}  // namespace tokenizing

namespace {

// Token lines straight into a file.
class File_Sink final : public tokenizing::Line_Sink {
  public:
    explicit File_Sink(FILE* file) : file_(file) {}
    void take(std::vector<char>& lines, size_t size) override {
        std::fwrite(lines.data(), 1, size, file_);
    }

  private:
    FILE* file_;
};

}  // namespace

void tokenize(const std::string& file_name, FILE* input, FILE* symbol_file, FILE* token_file,
              Console& console) {
    Symbol_Table symbols;
    File_Sink sink(token_file);
    tokenizing::Tokenizer tokenizer(symbols, symbol_file, sink, size_t{1} << 16, console);
    tokenizer.tokenize_file(file_name, input);
    tokenizer.flush_tokens();
}
