#include "tools/mesh/scene_number.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tools/mesh/mesh_model.h"

namespace {

// Digits and decimal exponent of a (positive) to p significant digits.
std::string fixed_from_scientific(float a, int p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", p - 1, static_cast<double>(a));
    std::string digits;
    const char* c = buf;
    for (; *c && *c != 'e'; ++c)
        if (*c >= '0' && *c <= '9') digits += *c;
    int exponent = std::atoi(c + 1);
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
    if (!std::isfinite(f) || std::fabs(f) >= 1e18f)
        throw Mesh_Error{"a coordinate or value is too large for the scene language (1e18 or more)"};
    if (f == 0.0f) return "0";
    const float a = std::fabs(f);
    std::string text;
    for (int p = 1; p <= 9; ++p) {
        text = fixed_from_scientific(a, p);
        if (static_cast<float>(std::strtod(text.c_str(), nullptr)) == a) break;
    }
    if (static_cast<int>(text.size()) > Longest_Token_Text) {
        // A value so near 0 that its leading zeros crowd out its digits.
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.16f", static_cast<double>(a));
        text = buf;
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
        if (text == "0") return "0";
    }
    return f < 0.0f ? "-" + text : text;
}
