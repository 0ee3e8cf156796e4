/*
 * Turns a model's material names into names the scene language accepts. Each name is first reduced
 * to plain letters, digits and underscores, then tested against the keyword list and the names
 * already handed out, and numbered until it is free. Earlier names in the list therefore keep
 * their plain form, and a later clash takes the suffix.
 */
#include "tools/mesh/naming.h"

#include <algorithm>
#include <unordered_set>

// The list is built on the first call and the same one is returned from then on, so callers may
// keep the reference.
const std::vector<std::string_view>& scene_keywords() {
    static const std::vector<std::string_view> words = {
        "AGATE",
        "ALPHA",
        "AMBIENT",
        "BLUE",
        "BRILLIANCE",
        "BOZO",
        "BOUNDED_BY",
        "BUMPS",
        "CHECKER",
        "COLOR",
        "COLOUR",
        "COLOR_MAP",
        "COLOUR_MAP",
        "COMPOSITE",
        "DECLARE",
        "DENTS",
        "DIFFERENCE",
        "DIFFUSE",
        "DIRECTION",
        "END_BOUND",
        "END_COLOR_MAP",
        "END_COLOUR_MAP",
        "END_COMPOSITE",
        "END_DIFFERENCE",
        "END_FOG",
        "END_INTERSECTION",
        "END_OBJECT",
        "END_PLANE",
        "END_POINTS",
        "END_POLYGON",
        "END_QUADRIC",
        "END_SHAPE",
        "END_SPHERE",
        "END_TEXTURE",
        "END_TRIANGLE",
        "END_UNION",
        "END_VIEW_POINT",
        "FLOAT",
        "FOG",
        "FREQUENCY",
        "GIF",
        "GRADIENT",
        "GRANITE",
        "GREEN",
        "IDENTIFIER",
        "IFF",
        "IMAGEMAP",
        "INCLUDE",
        "INTERSECTION",
        "INVERSE",
        "IOR",
        "LIGHT_SOURCE",
        "LOCATION",
        "LOOK_AT",
        "MARBLE",
        "OBJECT",
        "ONCE",
        "PHASE",
        "PHONG",
        "PHONGSIZE",
        "PLANE",
        "POINTS",
        "POLYGON",
        "QUADRIC",
        "RAW",
        "RED",
        "REFLECTION",
        "REFRACTION",
        "REVOLVE",
        "RIGHT",
        "RIPPLES",
        "ROTATE",
        "ROUGHNESS",
        "SCALE",
        "SHAPE",
        "SIZE",
        "SKY",
        "SMOOTH_TRIANGLE",
        "SPECULAR",
        "SPHERE",
        "SPOTTED",
        "STRING",
        "TEXTURE",
        "TRANSLATE",
        "TRIANGLE",
        "TURBULENCE",
        "UNION",
        "UP",
        "VIEW_POINT",
        "WAVES",
        "WOOD",
        "WRINKLES",
    };
    return words;
}

// The comparison is exact, including case: "RED" is a keyword, but "Red" is free to name a
// material.
bool is_scene_keyword(std::string_view word) {
    const auto& words = scene_keywords();
    return std::find(words.begin(), words.end(), word) != words.end();
}

namespace {

// Plain ASCII ranges, independent of the locale. Taking an unsigned char keeps bytes of 128 and up
// out of both ranges, so the bytes of an accented UTF-8 letter count as separators.
bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Letters, digits and single underscores; every other run of characters
// becomes one "_"; no "_" at either end unless the name is nothing else.
std::string clean(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        // An underscore in the input goes through the second branch as well, which is how runs of
        // them shrink to one and leading ones vanish.
        if (is_letter(c) || is_digit(c))
            out += static_cast<char>(c);
        else if (!out.empty() && out.back() != '_')
            out += '_';
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    if (out.empty()) return "Material";
    // "12 red/wood" has become "12_red_wood" by now and turns into "M_12_red_wood". The prefix
    // goes on before the cut below so that it counts towards the 16 characters.
    if (is_digit(static_cast<unsigned char>(out[0]))) out = "M_" + out;
    if (out.size() > Longest_Base_Name) out.resize(Longest_Base_Name);
    while (out.back() == '_') out.pop_back();  // a cut may end on "_"
    return out;
}

}  // namespace

// Names are settled in order, and each result depends on those before it, so the same list gives
// the same names.
std::vector<Material_Names> material_names(const std::vector<std::string>& model_names) {
    std::unordered_set<std::string> taken;
    // A base is free only if its colour name is free too. After "Red" has taken "Red" and "Red_c",
    // a material called "Red_c" must become "Red_c_2"; in the reverse order "Red" becomes "Red_2".
    auto is_free = [&](const std::string& base) {
        return !is_scene_keyword(base) && !is_scene_keyword(base + "_c") && !taken.count(base) &&
               !taken.count(base + "_c");
    };
    std::vector<Material_Names> names;
    for (const std::string& model_name : model_names) {
        std::string base = clean(model_name);
        if (!is_free(base)) {
            for (int n = 2;; ++n) {
                std::string suffix = "_" + std::to_string(n);
                // The stem gives up room for the suffix, so the result stays within 16 characters:
                // a second "LongMaterialName" becomes "LongMaterialNa_2". The stem is cut afresh
                // from the base for each number, as "_10" needs one character more than "_9".
                std::string stem = base.substr(0, Longest_Base_Name - suffix.size());
                while (!stem.empty() && stem.back() == '_') stem.pop_back();
                if (is_free(stem + suffix)) {
                    base = stem + suffix;
                    break;
                }
            }
        }
        taken.insert(base);
        taken.insert(base + "_c");
        names.push_back({base, base + "_c"});
    }
    return names;
}
