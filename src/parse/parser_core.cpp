#include "parse/parser_core.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/console.h"
#include "core/error.h"
#include "parse/token_line.h"
#include "scene/scene.h"

Parser::Parser(FILE* token_file, Scene& scene, Console& console)
    : reader_(token_file), scene_(scene), console_(console) {}

Parser::Parser(Block_Source& token_lines, Scene& scene, Console& console)
    : reader_(token_lines), scene_(scene), console_(console) {}

Parser::Parser(Batch_Pipe& batches, Scene& scene, Console& console)
    : batches_(&batches), reader_(raw_source_), scene_(scene), console_(console) {}

// --- reading "Token.data" ---

using token_line::is_digit;
using token_line::is_space;
static_assert(token_line::TEXT_LIMIT == TOKEN_LINE_LIMIT);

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
    if (end == nullptr || !token_line::split(reader_.here(), end, code, line, text)) return false;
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

// What read_line makes of the same lines: a file marker names the file the
// following tokens come from, a number's value was read ahead.
bool Parser::next_decoded() {
    for (;;) {
        if (batch_at_ == batch_.tokens.size()) {
            if (!batch_.raw.empty()) {
                raw_ = true;
                return read_line();
            }
            if (!batches_->take(batch_)) return false;
            batch_at_ = 0;
            raw_given_ = false;
            continue;
        }
        const Decoded_Token& t = batch_.tokens[batch_at_++];
        token_.line = t.line;
        if (t.code == INCLUDE_TOKEN) {
            file_name_.assign(batch_.lines.bytes.data() + t.text_at, t.text_size);
            continue;
        }
        take_decoded(t);
        return true;
    }
}

bool Parser::Raw_Source::next_block(const char*& data, size_t& size) {
    Parser& p = parser_;
    if (p.batches_ == nullptr) return false;
    if (p.raw_given_) {
        if (!p.batches_->take(p.batch_)) return false;
        p.batch_at_ = p.batch_.tokens.size();
    }
    p.raw_given_ = true;
    data = p.batch_.raw.data();
    size = p.batch_.raw.size();
    return true;
}

void Parser::get_token_in_turn() {
    if (ended_) return;
    const bool read = batches_ != nullptr && !raw_ ? next_decoded() : read_line();
    if (!read) end_stream();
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
