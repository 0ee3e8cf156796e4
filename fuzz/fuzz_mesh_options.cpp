// trace-mesh's command line and names: any words (split at NUL bytes) must
// give options or a clean Mesh_Error; every name made from them must be one
// the tokenizer takes; every number written must read back.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/mesh/mesh_options.h"
#include "tools/mesh/naming.h"
#include "tools/mesh/scene_number.h"

namespace {

// The limit of 18 holds for the colour name as well, which is the texture name plus "_c", so a
// texture name can have at most 16 characters.
void check_name(const std::string& name) {
    if (name.empty() || name.size() > 18 || is_scene_keyword(name)) __builtin_trap();
    const unsigned char first = static_cast<unsigned char>(name[0]);
    if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_'))
        __builtin_trap();
    for (unsigned char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_'))
            __builtin_trap();
}

void check_number(double v) {
    std::string text;
    try {
        text = scene_number(v);
    } catch (const Mesh_Error&) {
        return;
    }
    // Only one leading minus is taken off: a second one, a plus or an exponent such as "1e-05"
    // fails the character test below. The 18 characters allowed don't count the sign.
    std::string digits = text[0] == '-' ? text.substr(1) : text;
    if (digits.empty() || digits.size() > 18 ||
        digits.find_first_not_of("0123456789.") != std::string::npos)
        __builtin_trap();
    const float f = static_cast<float>(v);
    const double back = std::strtod(text.c_str(), nullptr);
    // From 1e-9 up in magnitude the text must give back the very same float: 0.1 written as "0.1"
    // passes, since both round to one float. Smaller values need only be within 1e-16.
    if (std::fabs(f) >= 1e-9f ? static_cast<float>(back) != f : std::fabs(back - f) > 1e-16)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words(1);
    // Starting the 64th word ends the loop, so that word stays empty; empty input still gives one
    // empty word.
    for (size_t i = 0; i < size && words.size() < 64; ++i) {
        if (data[i] == 0)
            words.emplace_back();
        else
            words.back() += static_cast<char>(data[i]);
    }
    try {
        Mesh_Options o = parse_mesh_options(words);
        for (double v : {o.translate.x, o.translate.y, o.translate.z, o.rotate.x, o.rotate.y,
                         o.rotate.z, o.scale.x, o.scale.y, o.scale.z, o.smooth_angle})
            check_number(v);
    } catch (const Mesh_Error&) {
    }
    std::vector<std::string> seen;
    // The same words serve again as material names, even when they were refused as options.
    for (const Material_Names& n : material_names(words)) {
        check_name(n.texture);
        check_name(n.colour);
        if (n.colour != n.texture + "_c") __builtin_trap();
        // Compares against earlier pairs only; the suffix check above already makes the two names
        // of one pair differ.
        for (const std::string& s : seen)
            if (s == n.texture || s == n.colour) __builtin_trap();
        seen.push_back(n.texture);
        seen.push_back(n.colour);
    }
    return 0;
}
