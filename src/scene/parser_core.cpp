/*
 * Reads the token file one line at a time and builds floats, vectors and colours from its tokens.
 * get_token is the way in: it keeps a pushed-back token or has read_line fill token_ from a code,
 * a line number and text. The parse methods then inspect token_ and look identifiers up in
 * constants_. Error reports take their place from token_ and file_name_, so they describe the
 * latest line read. A failed read ends the stream, while a report ends the run by throwing.
 */
#include "scene/parser_core.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "driver/console.h"
#include "driver/run_exit.h"
#include "scene/scene.h"

Parser::Parser(FILE* token_file, Scene& scene, Console& console)
    : file_(token_file), scene_(scene), console_(console) {}

// --- reading "Token.data" ---

// One character of the token file, and one put back: without stdio's lock,
// which getc and ungetc take per call (one thread reads).
int Parser::next_char() {
    if (put_back_ != NOTHING_PUT_BACK) {
        const int c = put_back_;
        put_back_ = NOTHING_PUT_BACK;
        return c;
    }
    return getc_unlocked(file_);
}

// "%d": leading whitespace, an optional sign, digits. Values too wide for the
// 16-bit fields are reported as a damaged file rather than wrapped.
bool Parser::read_int(int& result) {
    int c = next_char();
    while (c != EOF && std::isspace(static_cast<unsigned char>(c))) c = next_char();
    bool negative = false;
    if (c == '-' || c == '+') {
        negative = c == '-';
        c = next_char();
    }
    if (c == EOF || !std::isdigit(static_cast<unsigned char>(c))) {
        // Only this character is put back; a sign already read is gone.
        if (c != EOF) put_back_ = c;
        return false;
    }
    long value = 0;
    bool too_wide = false;
    while (c != EOF && std::isdigit(static_cast<unsigned char>(c))) {
        // Stops adding digits once past 100000, so value never exceeds 1000009 and cannot overflow
        // a long; the remaining digits are still consumed.
        if (!too_wide) {
            value = value * 10 + (c - '0');
            if (value > 100000) too_wide = true;
        }
        c = next_char();
    }
    // The character after the number goes back, so that the one read_text drops is the blank and
    // not the first character of the text.
    if (c != EOF) put_back_ = c;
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
    // While a new line is still being scanned, token_.line holds the previous line's number.
    throw Run_Exit(
        0, format_message("Error in file %s line %d\n", file_name_.c_str(), token_.line) + what,
        Run_Exit::STDERR);
}

// Steps 2 and 3 of a line: one character dropped, then at most 149
// characters up to the line feed.
bool Parser::read_text(std::string& text) {
    next_char();  // the blank after the line number
    text.clear();
    int c = 0;
    bool any = false;
    while (static_cast<int>(text.size()) < TOKEN_LINE_LIMIT && (c = next_char()) != EOF) {
        any = true;
        if (c == '\n') break;
        text.push_back(static_cast<char>(c));
    }
    // An empty text followed by a line feed is a valid line; only end of file before any character
    // fails.
    if (!any) return false;
    // A text of exactly the limit is accepted if a line feed or end of file follows, and that line
    // feed must be consumed here or the next line would start with it.
    if (static_cast<int>(text.size()) == TOKEN_LINE_LIMIT) {
        int next = next_char();
        if (next != EOF && next != '\n')
            report_error("Token line longer than 149 characters in token file\n");
    }
    // The text is a C string to every reader: it ends at a NUL byte.
    if (size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return true;
}

bool Parser::read_line() {
    int code = 0;
    std::string text;
    do {
        int line = 0;
        if (!read_int(code) || !read_int(line)) return false;
        token_.line = static_cast<int16_t>(line);
        if (!read_text(text)) return false;
        // A file marker only names the file the following tokens come from.
        if (code == INCLUDE_TOKEN) file_name_ = text;
    } while (code == INCLUDE_TOKEN);
    token_.text = text;
    if (code == FLOAT_TOKEN) {
        const char* start = token_.text.c_str();
        while (*start && std::isspace(static_cast<unsigned char>(*start))) start++;
        char* end = nullptr;
        double value = std::strtod(start, &end);
        if (end == start) {
            std::fprintf(console_.out, "Premature end of file in token file\n");
            std::fprintf(console_.out, "Could not read float: %s\n", token_.text.c_str());
            // Text that is no number ends the token stream, whereas an infinite or NaN value ends
            // the run.
            return false;
        }
        if (!std::isfinite(value))
            report_error(
                format_message("Float out of range in token file: %s\n", token_.text.c_str()));
        token_.value = value;
    }
    // Codes above 120 carry an identifier's number: 121 is identifier 1 and 125 is identifier 5,
    // while 120 is still a plain token code.
    if (code > 120) {
        token_.code = IDENTIFIER_TOKEN;
        token_.identifier_number = static_cast<int16_t>(code - 120);
    } else {
        token_.code = static_cast<int16_t>(code);
    }
    return true;
}

void Parser::get_token() {
    // token_ still holds the pushed-back token, so clearing the flag is enough to deliver it
    // again.
    if (pushed_back_) {
        pushed_back_ = false;
        return;
    }
    // After the end the file is not read again, and token_ stays the end-of-file token however
    // often this is called.
    if (ended_) return;
    if (!read_line()) end_stream();
}

Parser::Nesting::Nesting(Parser& p) : parser(p) {
    if (++parser.depth_ > MAX_NESTING) {
        // A constructor that throws gets no destructor call, so the level is taken back by hand.
        parser.depth_--;
        parser.report_error("Shapes or composites nested too deeply\n");
    }
}

// --- declared identifiers ---

int Parser::find_constant() const {
    // Entries run from 1 to count inclusive, and the first match wins.
    for (int i = 1; i <= constants_.count; i++)
        if (constants_.entries[i].identifier_number == token_.identifier_number) return i;
    return -1;
}

const Constant& Parser::resolve_range(int first_kind, int last_kind) const {
    int n = find_constant();
    // An entry still waiting for its first value counts as undeclared.
    if (n < 0 || constants_.entries[n].kind == NO_CONSTANT) undeclared_error();
    const Constant& c = constants_.entries[n];
    // Both bounds are inclusive, so a caller can accept several neighbouring kinds at once.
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
                // At most one sign may precede a number: "- 2.5" gives -2.5, but "- - 2.5" and "+
                // - 2.5" are errors. The sign applies to a declared float as well.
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
    // An identifier stands for the whole vector; inside the angle brackets each component may
    // itself be a signed float or a float identifier.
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
    // Channels not named stay 0.0. They may come in any order, and a repeated one takes the later
    // value.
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
                // Replaces all four channels, so those given before the identifier are lost and
                // those after it adjust the declared colour.
                c = *std::get<Colour*>(resolve(COLOUR_CONSTANT).value);
                break;
            default:
                // The first token that belongs to no colour ends the loop and is left for the
                // caller; even an empty colour is accepted.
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
