#pragma once
// Numbers as the scene language reads them back: plain decimals with no
// exponent, a leading "-" for negatives (the parser joins sign and number),
// and at most 18 characters, the longest text a token holds without the
// tokenizer's "String too long".

#include <string>

inline constexpr int Longest_Token_Text = 18;

// The shortest decimal that reads back as the same single-precision value
// (at most nine significant digits); values too small for 18 characters are
// rounded to 16 decimals. Throws Mesh_Error for values of 1e18 or more, and
// for infinities and NaNs.
std::string scene_number(double value);
