#pragma once
// Token streams for parser tests, written the way the tokenizer writes them.
//
// token_lines() turns a scene-like text into "%d %d %s\n" lines: keywords and
// punctuation by the keyword table, numbers as FLOAT (no sign), "text" as a
// STRING (no blanks inside), every other word as an identifier numbered in
// order of first appearance. A line feed in the text counts a line.
// ">>name" enters an included file and "<<" leaves it, with the file markers
// the tokenizer writes around an include.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/error.h"
#include "core/vector.h"
#include "parse/keywords.h"
#include "parse/parser.h"
#include "scene/scene.h"

namespace parser_test {

inline std::string line(int code, int line_number, const std::string& text) {
    return std::to_string(code) + " " + std::to_string(line_number) + " " + text + "\n";
}

inline int keyword_code(const std::string& word) {
    for (const Keyword& k : Keyword_Table)
        if (k.spelling == word && k.code != END_OF_FILE_TOKEN) return k.code;
    return -1;
}

inline std::string token_lines(const std::string& scene, const std::string& file = "scene.data") {
    std::string out = line(INCLUDE_TOKEN, 1, file);
    std::map<std::string, int> identifiers;
    struct Open_File {
        std::string name;
        int line;
    };
    std::vector<Open_File> files{{file, 1}};
    size_t i = 0;
    while (i < scene.size()) {
        char c = scene[i];
        if (c == '\n') {
            files.back().line++;
            i++;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            i++;
            continue;
        }
        size_t j = i;
        while (j < scene.size() && !std::isspace(static_cast<unsigned char>(scene[j]))) j++;
        std::string word = scene.substr(i, j - i);
        i = j;
        int at = files.back().line;
        if (word.rfind(">>", 0) == 0) {
            std::string name = word.substr(2);
            out += line(INCLUDE_TOKEN, at, name);
            out += line(INCLUDE_TOKEN, 1, name);
            files.push_back({name, 1});
        } else if (word == "<<") {
            files.pop_back();
            out += line(INCLUDE_TOKEN, files.back().line, files.back().name);
        } else if (word.size() >= 2 && word.front() == '"' && word.back() == '"') {
            out += line(STRING_TOKEN, at, word.substr(1, word.size() - 2));
        } else if (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '.') {
            out += line(FLOAT_TOKEN, at, word);
        } else if (int code = keyword_code(word); code >= 0) {
            bool punctuation = !std::isalpha(static_cast<unsigned char>(word[0]));
            out += line(code, at, punctuation ? "" : word);
        } else {
            auto [it, fresh] = identifiers.emplace(word, static_cast<int>(identifiers.size()) + 1);
            (void)fresh;
            out += line(120 + it->second, at, word);
        }
    }
    return out;
}

// The outcome of parsing one token file.
struct Parsed {
    std::unique_ptr<Scene> scene = std::make_unique<Scene>();
    std::optional<Fatal_Error> exit;  // set when the parse ended the run
    std::string out;                  // what went to the console's standard output
    std::string err;

    bool ok() const { return !exit.has_value(); }
};

inline std::string read_all(FILE* f) {
    std::rewind(f);
    std::string s;
    int c;
    while ((c = std::getc(f)) != EOF) s.push_back(static_cast<char>(c));
    return s;
}

inline Parsed parse_raw(const std::string& token_file_contents) {
    Parsed result;
    FILE* tokens = std::tmpfile();
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    std::fwrite(token_file_contents.data(), 1, token_file_contents.size(), tokens);
    std::rewind(tokens);
    Console console{out, err};
    try {
        parse_scene(tokens, *result.scene, console);
    } catch (const Fatal_Error& e) {
        result.exit = e;
    }
    result.out = read_all(out);
    result.err = read_all(err);
    std::fclose(tokens);
    std::fclose(out);
    std::fclose(err);
    return result;
}

inline Parsed parse_text(const std::string& scene) { return parse_raw(token_lines(scene)); }

// The i-th object of the scene's list (0 = head).
template <class T = Object>
T* nth_object(const Scene& scene, int i) {
    Scene_Object* o = scene.objects;
    while (o && i-- > 0) o = o->next_object;
    return static_cast<T*>(o);
}

// The shape of the i-th object, a plain one (a plain triangle object holds
// its triangle in its own record).
inline Shape* nth_shape(const Scene& scene, int i) {
    return plain_shape(nth_object<Scene_Object>(scene, i));
}

inline int list_length(const Scene_Object* o) {
    int n = 0;
    for (; o; o = o->next_object) n++;
    return n;
}

inline void expect_vector(const Vector& v, double x, double y, double z) {
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
}

}  // namespace parser_test
