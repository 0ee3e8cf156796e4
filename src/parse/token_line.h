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

// Digits with a point somewhere, of 15 digits at most, as the tokenizer
// writes most numbers: the digits as a whole number, exact in a double,
// divided once by an exact power of ten, which rounds as strtod rounds the
// text. False for any other text.
inline bool short_decimal(const char* text, const char* end, double& value) {
    static constexpr double POWERS[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (text == end || !is_digit(static_cast<unsigned char>(*text))) return false;
    uint64_t digits = 0;
    int count = 0;
    int after_point = -1;  // digits after the point, once there is one
    for (const char* p = text; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (is_digit(c)) {
            if (++count > 15) return false;
            digits = digits * 10 + (c - '0');
            if (after_point >= 0) ++after_point;
        } else if (c == '.' && after_point < 0) {
            after_point = 0;
        } else {
            return false;
        }
    }
    value = static_cast<double>(digits) / POWERS[after_point < 0 ? 0 : after_point];
    return true;
}

// A number's text when from_chars takes all of it (leading blanks
// skipped) to a finite value, rounded as strtod rounds it: false for
// anything else (hex, junk, out of range), which strtod then judges.
inline bool quick_float(const char* text, const char* end, double& value) {
    while (text != end && is_space(static_cast<unsigned char>(*text))) ++text;
    if (short_decimal(text, end, value)) return true;
    const std::from_chars_result r = std::from_chars(text, end, value);
    return r.ec == std::errc() && r.ptr == end && r.ptr != text && std::isfinite(value);
}

}  // namespace token_line
