/*
 * Prints a number as a plain decimal in three steps: narrow it to single precision, take the
 * shortest digits that read back the same, and place the decimal point by hand. Text that is too
 * long is printed again with 16 decimals.
 */
#include "tools/mesh/scene_number.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tools/mesh/mesh_model.h"

namespace {

// The shortest digits that read back as a (positive), as a plain decimal.
std::string shortest_fixed(float a) {
    // 1234.5 arrives as "1.2345e+03", giving digits "12345" and exponent 3, so four digits go
    // before the point. 0.05 arrives as "5e-02", giving one zero and then the 5 after it.
    char buf[64];
    const std::to_chars_result r =
        std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
    std::string digits;
    const char* c = buf;
    for (; c < r.ptr && *c != 'e'; ++c)
        if (*c >= '0' && *c <= '9') digits += *c;
    // to_chars writes no terminating null, so the exponent is copied into a string before atoi
    // reads it.
    const int exponent = std::atoi(
        std::string(static_cast<const char*>(c + 1), static_cast<const char*>(r.ptr)).c_str());
    std::string whole, fraction;
    if (exponent >= 0) {
        std::size_t n = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= n) {
            whole = digits + std::string(n - digits.size(), '0');
        } else {
            whole = digits.substr(0, n);
            fraction = digits.substr(n);
        }
    } else {
        whole = "0";
        fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    return fraction.empty() ? whole : whole + "." + fraction;
}

}  // namespace

std::string scene_number(double value) {
    if (!std::isfinite(value)) throw Mesh_Error{"a coordinate or value is not a finite number"};
    float f = static_cast<float>(value);
    // A finite double can still overflow a float, hence the second test. Below 1e18 the whole part
    // has at most 18 digits.
    if (!std::isfinite(f) || std::fabs(f) >= 1e18f)
        throw Mesh_Error{
            "a coordinate or value is too large for the scene language (1e18 or more)"};
    // Also catches negative zero and doubles too small for a float.
    if (f == 0.0f) return "0";
    const float a = std::fabs(f);
    std::string text = shortest_fixed(a);
    if (static_cast<int>(text.size()) > Longest_Token_Text) {
        // A value so near 0 that its leading zeros crowd out its digits.
        char buf[64];
        // 1.2345678e-10 would take 19 characters and becomes "0.0000000001234568".
        std::snprintf(buf, sizeof buf, "%.16f", static_cast<double>(a));
        text = buf;
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
        // Something like -1e-20 rounds to nothing here and must not come out as "-0".
        if (text == "0") return "0";
    }
    return f < 0.0f ? "-" + text : text;
}
