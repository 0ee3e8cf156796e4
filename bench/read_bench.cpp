// Reading a scene: the tokenizer's pass to "Token.data" and the parser's pass
// back into objects, for a mesh of smooth triangles written the way mesh
// exporters write them (one object a line). Items are triangles.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_scenes.h"

namespace {

void BM_ReadMesh(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Bench_File input = text_file(mesh_scene(n));
    Bench_File quiet(std::fopen("/dev/null", "w"));
    Console console{quiet.get(), quiet.get()};
    for (auto _ : state) {
        Scene scene;
        read_scene_file(input.get(), scene, console);
        benchmark::DoNotOptimize(scene.objects);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2 * n * n);
}
BENCHMARK(BM_ReadMesh)->Arg(32)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
