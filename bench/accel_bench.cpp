// Building the +u structure over a parsed mesh of smooth triangles (the
// reading is left out of the time). Items are objects.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench_scenes.h"
#include "driver/console.h"
#include "render/accel.h"
#include "scene/parser.h"
#include "scene/scene.h"
#include "scene/tokenizer.h"

namespace {

struct File_Closer {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, File_Closer>;

void BM_BuildAccel(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string text = mesh_scene(n);
    File quiet(std::fopen("/dev/null", "w"));
    Console console{quiet.get(), quiet.get()};
    for (auto _ : state) {
        state.PauseTiming();
        File input(std::tmpfile()), tokens(std::tmpfile()), symbols(std::tmpfile());
        std::fwrite(text.data(), 1, text.size(), input.get());
        std::rewind(input.get());
        tokenize("mesh.data", input.get(), symbols.get(), tokens.get(), console);
        std::rewind(tokens.get());
        auto scene = std::make_unique<Scene>();
        parse_scene(tokens.get(), *scene, 0.3, console);
        state.ResumeTiming();
        build_accel(*scene);
        benchmark::DoNotOptimize(scene->accel);
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2 * n * n);
}
// 20,000 and 101,250 triangles.
BENCHMARK(BM_BuildAccel)->Arg(100)->Arg(225)->Unit(benchmark::kMillisecond);

}  // namespace
