#pragma once
// The plain token line, "code line text\n" with both numbers plain digits,
// as the tokenizer writes it: the parser's quick reading of it, shared by
// the parser and the decoder that takes lines apart ahead of it.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "parse/keywords.h"

namespace token_line {

inline constexpr int TEXT_LIMIT = 149;  // characters of text kept from a token line

// isspace and isdigit of the "C" locale, without a call for each character.
inline bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// A plain number of the 16-bit range from p, an optional minus and up to
// five digits (past 32767 lines the tokenizer's count wraps to negative
// numbers), which a line feed follows somewhere: the place after it, or null.
inline const char* plain_number(const char* p, int& value) {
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

// The line from p whose feed is at end, when it is plain: its code, line
// and the start of its text (which ends at end). False for any other line.
inline bool split(const char* p, const char* end, int& code, int& line, const char*& text) {
    p = plain_number(p, code);
    if (p == nullptr || *p++ != ' ') return false;
    p = plain_number(p, line);
    if (p == nullptr || *p++ != ' ') return false;
    if (end - p > TEXT_LIMIT && code != INCLUDE_TOKEN) return false;
    text = p;
    return true;
}

// The text as every reader takes it, a C string: up to its first NUL.
inline const char* c_string_end(const char* text, const char* end) {
    return std::find(text, end, '\0');
}

// A number's text when from_chars takes all of it (leading blanks
// skipped) to a finite value, rounded as strtod rounds it: false for
// anything else (hex, junk, out of range), which strtod then judges.
inline bool quick_float(const char* text, const char* end, double& value) {
    while (text != end && is_space(static_cast<unsigned char>(*text))) ++text;
    const std::from_chars_result r = std::from_chars(text, end, value);
    return r.ec == std::errc() && r.ptr == end && r.ptr != text && std::isfinite(value);
}

}  // namespace token_line
