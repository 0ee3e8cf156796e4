// A scene built in code (no scene file) renders through the real render loop
// and tracer with its objects' colours, and the shapes' counters fill in.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "driver/run.h"
#include "geometry/object.h"
#include "geometry/plane.h"
#include "geometry/sphere.h"
#include "render/render_loop.h"
#include "support/render_run.h"
#include "support/run_trace.h"
#include "texture/texture.h"

namespace {

TEST(CodeScene, SphereAndPlaneRenderWithTheirColours) {
    Sandbox box;
    ::Run run;
    run.console.out = std::tmpfile();
    run.options.flags = DUMP_FILE;
    run.options.quality = 0;  // object colours only
    run.options.end_line = run.options.screen_height;
    run.options.output_file_name = box.path("out.dis");
    Record_Store& arena = run.scene.arena;
    Texture* texture = new_texture(arena);

    Object* ball = new_object(arena, texture);
    Sphere* sphere = new_sphere(arena);
    sphere->centre = {0.0, 0.0, 5.0};
    sphere->parent = ball;
    ball->shape = sphere;
    ball->colour = {1.0, 0.0, 0.0, 0.0};

    Object* floor = new_object(arena, texture);
    Plane* plane = new_plane(arena);
    plane->distance = 1.0;  // y = -1
    plane->parent = floor;
    floor->shape = plane;
    floor->colour = {0.0, 0.0, 1.0, 0.0};

    ball->next_object = floor;
    run.scene.objects = ball;

    run.output.file = std::fopen(run.options.output_file_name.c_str(), "wb");
    ASSERT_NE(run.output.file, nullptr);
    write_header(run.output, run.options, run.options.screen_width, run.options.screen_height);
    prioq_init_pool(run.pool);
    noise_setup(run.noise, run.random, run.stats);
    render_run(run);
    close_output(run.output);
    std::fclose(run.console.out);

    std::string dump = box.read("out.dis");
    const size_t record = 2 + 3 * 100;
    ASSERT_EQ(dump.size(), 4 + 100 * record);
    auto rgb = [&](int x, int y) {
        size_t at = 4 + y * record + 2;
        return std::string{dump[at + x], dump[at + 100 + x], dump[at + 200 + x]};
    };
    EXPECT_EQ(rgb(50, 49), std::string("\xff\x00\x00", 3));  // straight ahead: the ball
    EXPECT_EQ(rgb(5, 95), std::string("\x00\x00\xff", 3));   // low on the left: the floor
    EXPECT_EQ(rgb(5, 5), std::string("\x00\x00\x00", 3));    // high on the left: nothing

    EXPECT_EQ(run.stats.rays, 10000);
    EXPECT_EQ(run.stats.sphere_tests, 10000);
    EXPECT_EQ(run.stats.plane_tests, 10000);
    EXPECT_GT(run.stats.sphere_hits, 0);
    EXPECT_GT(run.stats.plane_hits, 0);
}

}  // namespace
