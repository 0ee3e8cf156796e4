#pragma once
// Names of the scene language for the materials of a model.

#include <string>
#include <string_view>
#include <vector>

// Longest base name: its colour's name adds two characters ("_c") and both
// must stay within the 18 characters a token holds without a message.
inline constexpr std::size_t Longest_Base_Name = 16;

// The words the tokenizer reads as keywords (every spelling of its table
// that is a word), which can never name anything.
const std::vector<std::string_view>& scene_keywords();
bool is_scene_keyword(std::string_view word);

struct Material_Names {
    std::string texture;  // the DECLAREd TEXTURE
    std::string colour;   // the DECLAREd COLOUR, texture + "_c"
};

// One pair of names for each material name given, in order: letters, digits
// and "_" only, starting with a letter or "_", at most 16 characters (18 for
// the colour), never a keyword, all different from each other (a taken name
// gets the first free suffix _2, _3, ...). Empty names become "Material".
std::vector<Material_Names> material_names(const std::vector<std::string>& model_names);
