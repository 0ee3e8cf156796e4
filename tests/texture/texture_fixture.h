#pragma once
// A hand-built tracing context for the texture tests: fresh noise tables and
// statistics, and a console whose output goes to a temporary file.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/console.h"
#include "core/statistics.h"
#include "geometry/object.h"
#include "geometry/prioq.h"
#include "geometry/trace_context.h"
#include "scene/scene.h"
#include "support/test_context.h"
#include "texture/noise.h"
#include "texture/pattern_context.h"
#include "texture/texture.h"

// The console's output goes to a temporary file the tests read back.
struct Texture_Fixture : testing::Test, Test_Context {
    Texture_Fixture() {
        console.out = std::tmpfile();
        ctx.messages = console.out;
        pattern_ctx.messages = console.out;
        noise_setup(noise, random, stats);
    }
    ~Texture_Fixture() override { std::fclose(console.out); }

    Pattern_Context pattern_ctx{noise, stats, nullptr};

    // Everything written to the console so far.
    std::string messages() {
        std::fflush(console.out);
        std::string text;
        std::rewind(console.out);
        for (int c; (c = std::fgetc(console.out)) != EOF;) text.push_back(static_cast<char>(c));
        return text;
    }

    Texture* texture() { return new_texture(scene.arena); }

    Object* object_with(Texture* t, Colour colour = {0.1, 0.2, 0.3, 0.4}) {
        Object* o = scene.arena.make<Object>();
        o->texture = t;
        o->colour = colour;
        return o;
    }
};

inline void expect_colour(const Colour& c, double r, double g, double b, double a) {
    EXPECT_EQ(c.red, r);
    EXPECT_EQ(c.green, g);
    EXPECT_EQ(c.blue, b);
    EXPECT_EQ(c.alpha, a);
}
