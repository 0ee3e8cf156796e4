// What the render loop hands its sink, on every source: a recording sink
// sees every traced line begun and finished once, in order, each picture
// line written once, one line late, with the colours the serial loop gives,
// and nothing after a stop.
#include "render/line_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "render/parallel_render.h"
#include "render/render_loop.h"
#include "scene/scene.h"

namespace {

// Thrown by stop() to leave the render; a type of its own, so the tests can tell a requested stop
// from other failures.
struct Stopped {};

// Logs the calls as strings in one list, so a test can compare their order across kinds of call
// and not just their number. Pixels and line colours go to lists of their own.
class Recording_Sink : public Line_Sink {
  public:
    // The default stop_at is INT_MIN, which no line number here reaches, so begin_line then never
    // asks for a stop.
    explicit Recording_Sink(bool shows, int stop_at = INT_MIN) : shows_(shows), stop_at_(stop_at) {}

    void start(Render_State&) override { events.push_back("start"); }
    bool begin_line(int y) override {
        events.push_back("begin " + std::to_string(y));
        // True asks the render to stop; the loop answers by calling stop() later, at a pixel of
        // this line.
        return y == stop_at_;
    }
    void stop() override {
        events.push_back("stop");
        // The exception is what ends the render: it passes out through render_into to the test.
        throw Stopped{};
    }
    bool shows_pixels() const override { return shows_; }
    void show_pixel(int x, int y, const Colour&) override { shown.push_back(y * 1000 + x); }
    void write_line(const Colour* line, int y) override {
        events.push_back("write " + std::to_string(y));
        // Copies the colours, since the pointer is only known to be good during the call. The
        // length comes from width, which render_into must have set before the first line is
        // written.
        lines.emplace_back(line, line + width);
    }
    void line_done(int y, int supersamples, const Render_State& state) override {
        // The supersample count is part of the string, so comparing events between thread counts
        // compares these counts as well.
        events.push_back("done " + std::to_string(y) + " " + std::to_string(supersamples));
        // The finished line stands in the previous arrays.
        previous_first.push_back(state.previous_line[0].red);
    }

    int width = 0;
    std::vector<std::string> events;
    std::vector<std::vector<Colour>> lines;
    std::vector<int> shown;
    // Red of column 0 of each finished line, a sample of the state that line_done was given.
    std::vector<double> previous_first;

  private:
    bool shows_;
    int stop_at_;
};

// A picture that is a pure function of the ray: a disc on a ramp.
Colour picture(const Ray& ray, double w, double h) {
    // Turns the ray back into its picture position. Dividing by z removes the normalization, and
    // the rest undoes the pixel mapping: at width 20, column 5 has the offset (5 - 10) / 20 =
    // -0.25, and -0.25 * 20 + 10 gives 5 again. This holds only for the unit view axes that
    // Sink_Run sets.
    const double x = ray.direction.x / ray.direction.z * w + w / 2.0;
    const double y = (h - 1) - h / 2.0 - ray.direction.y / ray.direction.z * h;
    return std::hypot(x - 9.0, y - 6.0) < 4.0 ? Colour{1.0, 0.9, 0.1, 0.0}
                                              : Colour{x / 40.0, y / 30.0, 0.2, 0.0};
}

// Everything one render needs, built afresh for each run so that no counter or state carries over
// from one thread count to the next.
struct Sink_Run {
    Scene scene;
    Statistics stats;
    Noise_Tables noise;
    Random random;
    Prioq_Pool pool;
    // Owned here and closed by the destructor, so it outlives every render made with this object.
    FILE* messages = std::tmpfile();
    Render_Settings settings;

    Sink_Run(bool antialias, int start, int end) {
        scene.view_point.direction = {0.0, 0.0, 1.0};
        scene.view_point.up = {0.0, 1.0, 0.0};
        scene.view_point.right = {1.0, 0.0, 0.0};
        settings.width = 20;
        settings.height = 14;
        settings.start_line = start;
        settings.end_line = end;
        settings.antialias = antialias;
        settings.threshold = 0.1;
        prioq_init_pool(pool);
    }
    ~Sink_Run() { std::fclose(messages); }

    void render_into(Recording_Sink& sink, int threads) {
        sink.width = settings.width;
        const Trace_Parts parts{stats, noise, random, pool, messages};
        const double w = settings.width, h = settings.height;
        // Captures the sizes by value and touches no shared state, so it can run on several
        // threads at once and give the same colour whatever the order of the pixels.
        auto tracer = [w, h](Ray& ray, Colour& result, Trace_Context&) {
            result = picture(ray, w, h);
        };
        render_parallel(scene, settings, parts, sink, tracer, threads);
    }
};

struct Sink_Case {
    const char* name;
    bool antialias, shows;
    int start, end;
};

class LineSinkTest : public testing::TestWithParam<Sink_Case> {};

TEST_P(LineSinkTest, EveryLineOnceInOrderOnOneAndEightThreads) {
    const Sink_Case& c = GetParam();
    std::vector<std::string> expected{"start"};
    // Antialiasing needs the line above the first picture line to compare with, so one more line
    // is traced.
    const int first = c.antialias ? c.start - 1 : c.start;
    for (int y = first; y < c.end; y++) {
        expected.push_back("begin " + std::to_string(y));
        if (y > c.start) expected.push_back("write " + std::to_string(y - 1));
    }
    std::optional<Recording_Sink> serial;
    for (int threads : {1, 8}) {
        Sink_Run run(c.antialias, c.start, c.end);
        Recording_Sink sink(c.shows);
        run.render_into(sink, threads);

        // The order of begins and writes; every line is done right after its write.
        std::vector<std::string> order;
        for (const std::string& e : sink.events)
            if (e.rfind("done", 0) != 0) order.push_back(e);
        std::vector<std::string> want = expected;
        // The last line has no successor to push it out, so its write comes after the loop. An
        // empty range has no such line.
        if (c.start < c.end) want.push_back("write " + std::to_string(c.end - 1));
        EXPECT_EQ(order, want) << c.name << ", " << threads << " threads";
        int done = 0;
        for (size_t k = 0; k < sink.events.size(); k++) {
            if (sink.events[k].rfind("done", 0) != 0) continue;
            const int y = first + done++;
            // Cuts off the supersample count: the search starts at index 5, where the line number
            // begins, so "done 12 40" becomes "done 12".
            EXPECT_EQ(sink.events[k].substr(0, sink.events[k].find(' ', 5)),
                      "done " + std::to_string(y));
            // After a line is done comes the next begin, the closing write or the end of the log.
            // A write of the line above that came after the done would fail here.
            ASSERT_TRUE(k + 1 == sink.events.size() ||
                        sink.events[k + 1] == "begin " + std::to_string(y + 1) ||
                        sink.events[k + 1] == "write " + std::to_string(c.end - 1))
                << c.name;
        }
        EXPECT_EQ(done, std::max(0, c.end - first)) << c.name;

        // Only picture lines are shown, every pixel once, in order.
        std::vector<int> shown;
        if (c.shows)
            for (int y = c.start; y < c.end; y++)
                for (int x = 0; x < 20; x++) shown.push_back(y * 1000 + x);
        EXPECT_EQ(sink.shown, shown) << c.name << ", " << threads << " threads";

        // The first pass, on one thread, becomes the reference; the comparisons below run only for
        // the pass on eight.
        if (!serial) {
            serial = sink;
            continue;
        }
        EXPECT_EQ(sink.events, serial->events) << c.name;  // the supersample counts too
        ASSERT_EQ(sink.lines.size(), serial->lines.size()) << c.name;
        for (size_t k = 0; k < sink.lines.size(); k++)
            for (size_t x = 0; x < sink.lines[k].size(); x++)
                EXPECT_EQ(sink.lines[k][x].red, serial->lines[k][x].red)
                    << c.name << " line " << k << " x " << x;
        EXPECT_EQ(sink.previous_first, serial->previous_first) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(LineSink, LineSinkTest,
                         testing::Values(Sink_Case{"plain", false, false, 0, 14},
                                         Sink_Case{"plain, shown", false, true, 0, 14},
                                         Sink_Case{"antialiased", true, false, 0, 14},
                                         Sink_Case{"antialiased, shown, lines 3 to 9", true, true,
                                                   3, 9},
                                         Sink_Case{"no lines", true, false, 5, 5}),
                         [](const testing::TestParamInfo<Sink_Case>& info) {
                             std::string name = info.param.name;
                             // Test names take only letters, digits and underscores, so "plain,
                             // shown" becomes plain__shown. The cast is needed because isalnum is
                             // undefined for negative char values.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// A stop asked for at the start of a line comes at that line's first pixel:
// nothing of the line is written, shown or finished.
TEST(LineSink, StopComesAtTheNextPixel) {
    for (int threads : {1, 8}) {
        for (bool antialias : {false, true}) {
            Sink_Run run(antialias, 0, 14);
            Recording_Sink sink(false, 5);
            EXPECT_THROW(run.render_into(sink, threads), Stopped);
            ASSERT_GE(sink.events.size(), 2u);
            EXPECT_EQ(sink.events[sink.events.size() - 2], "begin 5");
            EXPECT_EQ(sink.events.back(), "stop");
            EXPECT_EQ(sink.lines.size(), 4u)
                << threads << " threads";  // lines 0 to 3; line 4 was pending
            EXPECT_EQ(run.stats.pixels, (antialias ? 6 : 5) * 20 + 1);
        }
    }
}

// A resumed render begins at its resume line, the line above coming from
// the sink's start; antialiasing compares with that line, as the whole render
// did.
TEST(LineSink, ResumedRenderBeginsAtItsLine) {
    for (int threads : {1, 8}) {
        Sink_Run whole(true, 0, 14);
        Recording_Sink all(false);
        whole.render_into(all, threads);

        struct Resuming : Recording_Sink {
            using Recording_Sink::Recording_Sink;
            std::vector<Colour> line;
            std::vector<uint8_t> done;
            void start(Render_State& state) override {
                Recording_Sink::start(state);
                std::copy(line.begin(), line.end(), state.previous_line.begin());
                std::copy(done.begin(), done.end(), state.previous_done.begin());
            }
        };
        // The state after line 6 of the whole render, from a render that stops after it.
        Sink_Run part(true, 0, 14);
        struct Keeping : Recording_Sink {
            using Recording_Sink::Recording_Sink;
            std::vector<Colour> line;
            std::vector<uint8_t> done;
            void line_done(int y, int n, const Render_State& state) override {
                Recording_Sink::line_done(y, n, state);
                if (y == 6) {
                    line.assign(state.previous_line.begin(), state.previous_line.begin() + 20);
                    done.assign(state.previous_done.begin(), state.previous_done.begin() + 20);
                }
            }
        } keeping(false, 7);
        EXPECT_THROW(part.render_into(keeping, threads), Stopped);

        Sink_Run rest(true, 0, 14);
        rest.settings.resume_line = 7;
        Resuming resuming(false);
        resuming.line = keeping.line;
        resuming.done = keeping.done;
        rest.render_into(resuming, threads);
        // The base start() was called first, so event 0 is "start" and the first line follows it
        // directly.
        EXPECT_EQ(resuming.events[1], "begin 7");
        // Lines 6 to 13 written, as the whole render wrote them.
        ASSERT_EQ(resuming.lines.size(), 8u);
        for (size_t k = 0; k < 8; k++)
            for (int x = 0; x < 20; x++)
                EXPECT_EQ(resuming.lines[k][x].green, all.lines[k + 6][x].green)
                    << "line " << k + 6 << " x " << x;
    }
}

}  // namespace
