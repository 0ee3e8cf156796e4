// Building the acceleration structure over a parsed mesh of smooth triangles (the
// reading is left out of the time). Items are objects.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench_scenes.h"
#include "render/accel/accel.h"

namespace {

void BM_BuildAccel(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Bench_File input = text_file(mesh_scene(n));
    Bench_File quiet(std::fopen("/dev/null", "w"));
    Console console{quiet.get(), quiet.get()};
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<Scene>();
        read_scene_file(input.get(), *scene, console);
        state.ResumeTiming();
        build_accel(*scene, static_cast<unsigned>(state.range(1)));
        benchmark::DoNotOptimize(scene->accel);
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2 * n * n);
}
// 20,000 and 101,250 triangles, on one thread and on eight.
BENCHMARK(BM_BuildAccel)
    ->Args({100, 1})
    ->Args({225, 1})
    ->Args({225, 8})
    ->Unit(benchmark::kMillisecond);

}  // namespace
