#pragma once
// Scene texts for the benchmarks, written the way mesh exporters write them
// (one object a line), and their reading into a scene.

#include <cstdio>
#include <memory>
#include <string>

#include "core/console.h"
#include "parse/parser.h"
#include "parse/tokenizer.h"
#include "scene/scene.h"

struct Bench_File_Closer {
    void operator()(FILE* f) const { std::fclose(f); }
};
using Bench_File = std::unique_ptr<FILE, Bench_File_Closer>;

// A temporary file holding text, read from its start.
inline Bench_File text_file(const std::string& text) {
    Bench_File f(std::tmpfile());
    std::fwrite(text.data(), 1, text.size(), f.get());
    std::rewind(f.get());
    return f;
}

// The scene in input, from its start, through the tokenizer and the parser
// (their files temporary).
inline void read_scene_file(FILE* input, Scene& scene, Console& console) {
    std::rewind(input);
    Bench_File tokens(std::tmpfile()), symbols(std::tmpfile());
    tokenize("mesh.data", input, symbols.get(), tokens.get(), console);
    std::rewind(tokens.get());
    parse_scene(tokens.get(), scene, console);
}

// A height field of n x n cells, two smooth triangles a cell.
inline std::string mesh_scene(int n) {
    std::string s =
        "VIEW_POINT LOCATION <0 6 -12> DIRECTION <0 0 1> UP <0 1 0> RIGHT <1.333333 0 0> "
        "END_VIEW_POINT\n"
        "DECLARE shiny = TEXTURE AMBIENT 0.1 DIFFUSE 0.6 PHONG 0.5 END_TEXTURE\n";
    char line[512];
    auto corner = [&](int i, int j, char* out) {
        const double x = i * 0.05, z = j * 0.05, y = 0.1 * ((i * 7 + j * 3) % 11);
        return std::snprintf(out, 96, "<%.5f %.5f %.5f> <0.00000 1.00000 0.00000> ", x, y, z);
    };
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            for (int t = 0; t < 2; t++) {
                int at = std::snprintf(line, sizeof line, "OBJECT SMOOTH_TRIANGLE ");
                at += corner(i, j, line + at);
                at += t == 0 ? corner(i + 1, j, line + at) : corner(i + 1, j + 1, line + at);
                at += t == 0 ? corner(i + 1, j + 1, line + at) : corner(i, j + 1, line + at);
                std::snprintf(line + at, sizeof line - static_cast<size_t>(at),
                              "END_TRIANGLE TEXTURE shiny END_TEXTURE COLOUR RED 0.9 GREEN 0.6 "
                              "BLUE 0.3 END_OBJECT\n");
                s += line;
            }
    return s;
}
