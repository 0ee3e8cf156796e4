#include "parse/parser_core.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/console.h"
#include "core/error.h"
#include "scene/scene.h"

Parser::Parser(FILE* token_file, Scene& scene, Console& console)
    : reader_(token_file), scene_(scene), console_(console) {}

Parser::Parser(Block_Source& token_lines, Scene& scene, Console& console)
    : reader_(token_lines), scene_(scene), console_(console) {}

// --- reading "Token.data" ---

namespace {

// isspace and isdigit of the "C" locale, without a call for each character.
bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// A plain number of the 16-bit range from p, an optional minus and up to
// five digits (past 32767 lines the tokenizer's count wraps to negative
// numbers), which a line feed follows somewhere: the place after it, or null.
const char* plain_number(const char* p, int& value) {
    const bool negative = *p == '-';
    if (negative) ++p;
    const char* const start = p;
    int v = 0;
    for (; is_digit(static_cast<unsigned char>(*p)); ++p) {
        if (p - start == 5) return nullptr;
        v = v * 10 + (*p - '0');
    }
    if (p == start || v > (negative ? -INT16_MIN : INT16_MAX)) return nullptr;
    value = negative ? -v : v;
    return p;
}

}  // namespace

// "%d": leading whitespace, an optional sign, digits. Values too wide for the
// 16-bit fields are reported as a damaged file rather than wrapped.
bool Parser::read_int(int& result) {
    int c = reader_.get();
    while (is_space(c)) c = reader_.get();
    bool negative = false;
    if (c == '-' || c == '+') {
        negative = c == '-';
        c = reader_.get();
    }
    if (!is_digit(c)) {
        if (c != EOF) reader_.unget();
        return false;
    }
    long value = 0;
    bool too_wide = false;
    while (is_digit(c)) {
        if (!too_wide) {
            value = value * 10 + (c - '0');
            if (value > 100000) too_wide = true;
        }
        c = reader_.get();
    }
    if (c != EOF) reader_.unget();
    if (negative) value = -value;
    if (too_wide || value < INT16_MIN || value > INT16_MAX)
        report_error("Number out of range in token file\n");
    result = static_cast<int>(value);
    return true;
}

void Parser::end_stream() {
    ended_ = true;
    token_.code = END_OF_FILE_TOKEN;
}

[[noreturn]] void Parser::report_error(const std::string& what) const {
    throw Fatal_Error(
        Fatal_Kind::PARSE,
        format_message("Error in file %s line %d\n", file_name_.c_str(), token_.line) + what);
}

// The text of a token line: the blank after its number dropped, then at most 149
// characters up to the line feed; a file marker's name is read whole.
bool Parser::read_text(std::string& text, bool whole) {
    reader_.get();  // the blank after the line number
    text.clear();
    int c = 0;
    bool any = false;
    while ((whole || static_cast<int>(text.size()) < TOKEN_LINE_LIMIT) &&
           (c = reader_.get()) != EOF) {
        any = true;
        if (c == '\n') break;
        text.push_back(static_cast<char>(c));
    }
    if (!any) return false;
    if (!whole && static_cast<int>(text.size()) == TOKEN_LINE_LIMIT) {
        int next = reader_.get();
        if (next != EOF && next != '\n')
            report_error("Token line longer than 149 characters in token file\n");
    }
    // The text is a C string to every reader: it ends at a NUL byte.
    if (size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return true;
}

// A line as the tokenizer writes it, "code line text\n" with both numbers
// plain digits and the text within the limit, read in one go when the buffer
// holds all of it: what read_int, read_int and read_text make of it, the text
// left in the buffer from text to text_end. False (nothing read) for any
// other line, which they then take.
bool Parser::read_plain_line(int& code, int& line, const char*& text, const char*& text_end) {
    const char* const end = reader_.line_end();
    if (end == nullptr) return false;
    const char* p = plain_number(reader_.here(), code);
    if (p == nullptr || *p++ != ' ') return false;
    p = plain_number(p, line);
    if (p == nullptr || *p++ != ' ') return false;
    if (end - p > TOKEN_LINE_LIMIT && code != INCLUDE_TOKEN) return false;
    text = p;
    text_end = end;
    return true;
}

bool Parser::read_line() {
    int code = 0;
    std::string& text = line_text_;
    bool text_in_token = false;  // a plain line's text went straight to token_.text
    do {
        int line = 0;
        const char* plain_text = nullptr;
        const char* plain_end = nullptr;
        if (read_plain_line(code, line, plain_text, plain_end)) {
            token_.line = static_cast<int16_t>(line);
            // The text is a C string to every reader: it ends at a NUL byte.
            std::string& into = code == INCLUDE_TOKEN ? file_name_ : token_.text;
            into.assign(plain_text, std::find(plain_text, plain_end, '\0'));
            reader_.skip_to(plain_end + 1);
            text_in_token = code != INCLUDE_TOKEN;
        } else {
            if (!read_int(code) || !read_int(line)) return false;
            token_.line = static_cast<int16_t>(line);
            if (!read_text(text, code == INCLUDE_TOKEN)) return false;
            // A file marker only names the file the following tokens come from.
            if (code == INCLUDE_TOKEN) file_name_ = text;
            text_in_token = false;
        }
    } while (code == INCLUDE_TOKEN);
    if (!text_in_token) token_.text = text;
    if (code == FLOAT_TOKEN) {
        const char* start = token_.text.c_str();
        while (is_space(static_cast<unsigned char>(*start))) start++;
        const char* const text_end = token_.text.c_str() + token_.text.size();
        // A plain decimal the tokenizer wrote: from_chars rounds it as strtod
        // does, in a fraction of the time. Anything it leaves (hex, junk,
        // out of range) goes to strtod.
        double value = 0.0;
        const std::from_chars_result fast = std::from_chars(start, text_end, value);
        const char* end = fast.ptr;
        if (fast.ec != std::errc() || fast.ptr != text_end) {
            char* strtod_end = nullptr;
            value = std::strtod(start, &strtod_end);
            end = strtod_end;
        }
        if (end == start) {
            std::fprintf(console_.out, "Premature end of file in token file\n");
            std::fprintf(console_.out, "Could not read float: %s\n", token_.text.c_str());
            return false;
        }
        if (!std::isfinite(value))
            report_error(
                format_message("Float out of range in token file: %s\n", token_.text.c_str()));
        token_.value = value;
    }
    if (code > 120) {
        token_.code = IDENTIFIER_TOKEN;
        token_.identifier_number = static_cast<int16_t>(code - 120);
    } else {
        token_.code = static_cast<int16_t>(code);
    }
    return true;
}

void Parser::get_token() {
    if (pushed_back_) {
        pushed_back_ = false;
        return;
    }
    if (ended_) return;
    if (!read_line()) end_stream();
}

Parser::Nesting::Nesting(Parser& p) : parser(p) {
    if (++parser.depth_ > MAX_NESTING) {
        parser.depth_--;
        parser.report_error("Shapes or composites nested too deeply\n");
    }
}

// --- declared identifiers ---

int Parser::find_constant() const {
    for (int i = 1; i <= constants_.count; i++)
        if (constants_.entries[i].identifier_number == token_.identifier_number) return i;
    return -1;
}

const Constant& Parser::resolve_range(int first_kind, int last_kind) const {
    int n = find_constant();
    // An entry still waiting for its first value counts as undeclared.
    if (n < 0 || constants_.entries[n].kind == NO_CONSTANT) undeclared_error();
    const Constant& c = constants_.entries[n];
    if (c.kind < first_kind || c.kind > last_kind) wrong_type_error();
    return c;
}

// --- floats, vectors, colours ---

double Parser::parse_float() {
    bool sign = false, minus = false;
    for (;;) {
        get_token();
        switch (token_.code) {
            case DASH_TOKEN:
                if (sign) expected_error(FLOAT_TOKEN);
                sign = minus = true;
                break;
            case PLUS_TOKEN:
                if (sign) expected_error(FLOAT_TOKEN);
                sign = true;
                break;
            case FLOAT_TOKEN:
                return minus ? token_.value * -1.0 : token_.value;
            case IDENTIFIER_TOKEN: {
                double value = *std::get<double*>(resolve(FLOAT_CONSTANT).value);
                return minus ? value * -1.0 : value;
            }
            default:
                expected_error(FLOAT_TOKEN);
        }
    }
}

void Parser::parse_vector(Vector& v) {
    get_token();
    if (token_.code == IDENTIFIER_TOKEN) {
        v = *std::get<Vector*>(resolve(VECTOR_CONSTANT).value);
        return;
    }
    if (token_.code != LEFT_ANGLE_TOKEN) expected_error(LEFT_ANGLE_TOKEN);
    v.x = parse_float();
    v.y = parse_float();
    v.z = parse_float();
    get_token();
    if (token_.code != RIGHT_ANGLE_TOKEN) expected_error(RIGHT_ANGLE_TOKEN);
}

void Parser::parse_colour(Colour& c) {
    c = Colour{0.0, 0.0, 0.0, 0.0};
    for (;;) {
        get_token();
        switch (token_.code) {
            case RED_TOKEN:
                c.red = parse_float();
                break;
            case GREEN_TOKEN:
                c.green = parse_float();
                break;
            case BLUE_TOKEN:
                c.blue = parse_float();
                break;
            case ALPHA_TOKEN:
                c.alpha = parse_float();
                break;
            case IDENTIFIER_TOKEN:
                c = *std::get<Colour*>(resolve(COLOUR_CONSTANT).value);
                break;
            default:
                unget_token();
                return;
        }
    }
}

// --- error reports: each ends the run ---

[[noreturn]] void Parser::expected_error(int code) const {
    std::string expected(token_word(code));
    std::string found(token_word(token_.code));
    report_error(
        format_message("%s expected but %s found instead\n", expected.c_str(), found.c_str()));
}

[[noreturn]] void Parser::wrong_type_error() const {
    report_error(format_message("Identifier %s is the wrong type\n", token_.text.c_str()));
}

[[noreturn]] void Parser::undeclared_error() const {
    report_error(format_message("Undeclared identifier %s\n", token_.text.c_str()));
}

[[noreturn]] void Parser::parse_fatal(const std::string& message) const { report_error(message); }
