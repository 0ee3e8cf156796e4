#pragma once
// Both roads of reading a scene, side by side: the passes one after the
// other through the token file (the tokenizer, then the parser reading the
// file back), and the passes at once (tokenize_and_parse). Each run happens
// in the working directory, where include names are found, and collects
// the token file, the symbol file, the console, how the read ended and a
// summary of the scene.

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/console.h"
#include "core/error.h"
#include "geometry/object.h"
#include "parse/parser.h"
#include "parse/scene_reader.h"
#include "parse/tokenizer.h"
#include "scene/scene.h"

namespace scene_reader_test {

struct Read_Result {
    std::string tokens;
    std::string symbols;
    std::string out;
    std::string err;
    std::optional<Fatal_Kind> kind;  // of the Fatal_Error that ended the read
    std::string message;             // its message
    int tokens_done_calls = 0;
    bool tokens_done_failed = false;
    int objects = 0;
    int lights = 0;
};

inline std::string whole(FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) s.append(block, n);
    return s;
}

inline void summarize(const Scene& scene, Read_Result& r) {
    for (const Scene_Object* o = scene.objects; o != nullptr; o = o->next_object) ++r.objects;
    for (const Object* o = scene.light_sources; o != nullptr; o = o->next_light_source) ++r.lights;
}

// The files and console of one read, closed at the end.
struct Read_Files {
    FILE* input;
    FILE* tokens = std::tmpfile();
    FILE* symbols = std::tmpfile();
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    Console console{out, err};

    explicit Read_Files(const std::string& scene_file)
        : input(std::fopen(scene_file.c_str(), "r")) {}
    ~Read_Files() {
        for (FILE* f : {input, tokens, symbols, out, err})
            if (f != nullptr) std::fclose(f);
    }
    void collect(Read_Result& r) {
        r.tokens = whole(tokens);
        r.symbols = whole(symbols);
        r.out = whole(out);
        r.err = whole(err);
    }
};

// The passes one after the other, as the run read scenes before: the
// tokenizer's messages, "Parsing...", the parser's.
inline Read_Result old_road(const std::string& scene_file) {
    Read_Files f(scene_file);
    Read_Result r;
    Scene scene;
    try {
        tokenize(scene_file, f.input, f.symbols, f.tokens, f.console);
        std::fflush(f.tokens);
        std::rewind(f.tokens);
        std::fputs("Parsing...\n", f.out);
        parse_scene(f.tokens, scene, f.console);
    } catch (const Fatal_Error& e) {
        r.kind = e.kind;
        r.message = e.message;
    }
    summarize(scene, r);
    f.collect(r);
    return r;
}

// chunk_size and readers: how the tokenizer cuts the scene and how many
// threads read it ahead (SIZE_MAX: as the run takes them).
inline Read_Result new_road(const std::string& scene_file, size_t block_size = size_t{1} << 18,
                            size_t blocks_in_flight = 8, size_t chunk_size = size_t{1} << 18,
                            size_t readers = SIZE_MAX) {
    Read_Files f(scene_file);
    Read_Result r;
    Scene scene;
    Read_Steps steps;
    steps.block_size = block_size;
    steps.blocks_in_flight = blocks_in_flight;
    steps.chunk_size = chunk_size;
    steps.readers = readers;
    steps.tokens_done = [&](bool failed) {
        ++r.tokens_done_calls;
        r.tokens_done_failed = failed;
        // What the run does: the token file read back from its start.
        std::fflush(f.tokens);
        std::rewind(f.tokens);
        if (!failed) std::fputs("Parsing...\n", f.out);
    };
    try {
        tokenize_and_parse(scene_file, f.input, f.symbols, f.tokens, scene, f.console, steps);
    } catch (const Fatal_Error& e) {
        r.kind = e.kind;
        r.message = e.message;
    }
    summarize(scene, r);
    f.collect(r);
    return r;
}

// The new road against the old one on the scene file, at the block and
// chunk sizes that cut lines, batches and the scene in every way, read
// ahead by no thread, one or several.
inline void expect_same_roads(const std::string& scene_file) {
    const Read_Result old = old_road(scene_file);
    struct Shape {
        size_t block_size;
        size_t in_flight;
        size_t chunk_size;
        size_t readers;
    };
    for (const Shape s : {Shape{size_t{1} << 18, 8, size_t{1} << 18, SIZE_MAX}, Shape{1, 1, 1, 3},
                          Shape{37, 2, 37, 1}, Shape{4096, 3, 200, 4}, Shape{4096, 2, 1, 0}}) {
        SCOPED_TRACE(scene_file + ", blocks of " + std::to_string(s.block_size) + ", chunks of " +
                     std::to_string(s.chunk_size) + ", " + std::to_string(s.readers) + " readers");
        const Read_Result r =
            new_road(scene_file, s.block_size, s.in_flight, s.chunk_size, s.readers);
        EXPECT_EQ(r.tokens, old.tokens);
        EXPECT_EQ(r.symbols, old.symbols);
        EXPECT_EQ(r.out, old.out);
        EXPECT_EQ(r.err, old.err);
        EXPECT_EQ(r.kind, old.kind);
        EXPECT_EQ(r.message, old.message);
        EXPECT_EQ(r.tokens_done_calls, 1);
        // A tokenizer's error leaves no "Parsing..." in the old road's console.
        const bool tokenizer_failed =
            old.out.find("Parsing...\n") == std::string::npos && old.kind.has_value();
        EXPECT_EQ(r.tokens_done_failed, tokenizer_failed);
        // The scene as far as the parser got; after a tokenizer's error it
        // is of no account (the run ends there), so only a whole read counts.
        if (!tokenizer_failed) {
            EXPECT_EQ(r.objects, old.objects);
            EXPECT_EQ(r.lights, old.lights);
        }
    }
}

// Every test in a fresh working directory of its own, removed after.
class In_Scratch_Folder : public testing::Test {
  protected:
    void SetUp() override {
        std::string templ =
            (std::filesystem::temp_directory_path() / "scene_reader_XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_dir_ = cwd;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        if (!old_dir_.empty()) {
            EXPECT_EQ(chdir(old_dir_.c_str()), 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    static void write(const std::string& name, const std::string& contents) {
        std::ofstream(name, std::ios::binary) << contents;
    }

    std::string dir_, old_dir_;
};

}  // namespace scene_reader_test
