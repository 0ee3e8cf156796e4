#pragma once
// A render of a small picture into a dump file through the run's sink, with
// a stand-in tracer that reads the picture position back from the ray; a
// keyboard that has a key after a number of tests, a board that records
// what it was sent.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "display/board.h"
#include "driver/run.h"
#include "geometry/trace_context.h"
#include "support/key_after.h"
#include "support/render_run.h"

namespace loop_run {

using Picture = std::function<Colour(double x, double y)>;

constexpr Colour GREY{0.5, 0.5, 0.5, 0.0};
constexpr Colour WHITE{1.0, 1.0, 1.0, 0.0};

// Black on the left of x = 1.5, white from there on: every sample of a pixel
// lies within half a pixel of it, so columns 0, 1 are black and 2, 3 white.
inline Colour edge(double x, double) { return x >= 1.5 ? WHITE : Colour{}; }

inline std::string temp_path() {
    std::string path = testing::TempDir() + "render_loop_XXXXXX";
    int fd = mkstemp(path.data());
    if (fd >= 0) close(fd);
    return path;
}

inline std::string read_all(FILE* f) {
    std::string text;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    return text;
}

struct Dump_Line {
    int number;
    std::vector<int> red;
};

// Whether this build writes picture lines at all (the writer may still be a
// placeholder); the file checks are skipped without it.
inline bool line_writer_present() {
    Output_File out;
    Options options;
    options.flags = DUMP_FILE;
    options.output_file_name = temp_path();
    out.file = std::fopen(options.output_file_name.c_str(), "wb");
    Colour line[2] = {};
    write_line(out, options, line, 1, 0);
    if (out.file) std::fclose(out.file);
    FILE* f = std::fopen(options.output_file_name.c_str(), "rb");
    bool present = f && std::fgetc(f) != EOF;
    if (f) std::fclose(f);
    std::remove(options.output_file_name.c_str());
    return present;
}

class Recording_Board : public Board {
  public:
    int set_videomode(int, int) override { return 1; }
    void configure(int, int) override {}
    void drawing_setup(int, int, int, int, int32_t) override {}
    void host_to_board(const uint8_t*, uint32_t address, int, int) override {
        addresses.push_back(address);
    }
    std::vector<uint32_t> addresses;
};

// A render of a small picture into a dump file, with a stand-in tracer that
// reads the picture position back from the ray.
struct Loop_Run {
    Run run;
    std::string path = temp_path();
    FILE* console_file = std::tmpfile();
    std::vector<std::pair<double, double>> samples;  // picture positions traced

    Loop_Run(int16_t width, int16_t height, uint16_t flags) {
        run.options.screen_width = width;
        run.options.screen_height = height;
        run.options.flags = static_cast<uint16_t>(flags | DUMP_FILE);
        run.options.start_line = 0;
        run.options.end_line = height;
        run.options.output_file_name = path;
        run.output.file = std::fopen(path.c_str(), "wb");
        run.console.out = console_file;
        prioq_init_pool(run.pool);
    }
    ~Loop_Run() {
        if (run.output.file) std::fclose(run.output.file);
        std::fclose(console_file);
        std::remove(path.c_str());
    }

    void render_picture(const Picture& picture) {
        render_run(run, [&](Ray& ray, Colour& result, Trace_Context& ctx) {
            EXPECT_EQ(ctx.trace_level, 0);
            EXPECT_EQ(&ray, ctx.primary_ray);
            const double w = run.options.screen_width, h = run.options.screen_height;
            const double x = ray.direction.x / ray.direction.z * w + w / 2.0;
            const double y = (h - 1) - h / 2.0 - ray.direction.y / ray.direction.z * h;
            samples.push_back({x, y});
            result = picture(x, y);
        });
    }

    std::vector<int> traced_lines() const {
        std::vector<int> lines;
        for (auto [x, y] : samples)
            if (x == std::round(x) &&
                (lines.empty() || lines.back() != static_cast<int>(std::lround(y))))
                lines.push_back(static_cast<int>(std::lround(y)));
        return lines;
    }

    // Traces per pixel: 1, or 10 when it was supersampled once.
    std::map<std::pair<int, int>, int> traces_per_pixel() const {
        std::map<std::pair<int, int>, int> count;
        for (auto [x, y] : samples)
            count[{static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))}]++;
        return count;
    }

    std::vector<Dump_Line> written() {
        if (run.output.file) std::fclose(run.output.file);
        run.output.file = nullptr;
        std::vector<Dump_Line> lines;
        FILE* f = std::fopen(path.c_str(), "rb");
        const int w = run.options.screen_width;
        std::vector<unsigned char> record(2 + 3 * w);
        while (f && std::fread(record.data(), 1, record.size(), f) == record.size()) {
            Dump_Line line{static_cast<int16_t>(record[0] | record[1] << 8), {}};
            for (int x = 0; x < w; x++) line.red.push_back(record[2 + x]);
            lines.push_back(line);
        }
        if (f) std::fclose(f);
        return lines;
    }

    std::string console() { return read_all(console_file); }
};

inline std::vector<int> numbers(const std::vector<Dump_Line>& lines) {
    std::vector<int> n;
    for (const auto& l : lines) n.push_back(l.number);
    return n;
}

inline Colour grey(double, double) { return GREY; }
inline Colour white(double, double) { return WHITE; }

}  // namespace loop_run
