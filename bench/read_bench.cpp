// Reading a scene: the tokenizer's pass to "Token.data" and the parser's pass
// back into objects, for a mesh of smooth triangles written the way mesh
// exporters write them (one object a line). Items are triangles.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench_scenes.h"
#include "driver/console.h"
#include "scene/parser.h"
#include "scene/scene.h"
#include "scene/tokenizer.h"

namespace {

struct File_Closer {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, File_Closer>;

void BM_ReadMesh(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string text = mesh_scene(n);
    File input(std::tmpfile());
    std::fwrite(text.data(), 1, text.size(), input.get());
    File quiet(std::fopen("/dev/null", "w"));
    Console console{quiet.get(), quiet.get()};
    for (auto _ : state) {
        std::rewind(input.get());
        File tokens(std::tmpfile()), symbols(std::tmpfile());
        tokenize("mesh.data", input.get(), symbols.get(), tokens.get(), console);
        std::rewind(tokens.get());
        Scene scene;
        parse_scene(tokens.get(), scene, 0.3, console);
        benchmark::DoNotOptimize(scene.objects);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2 * n * n);
}
BENCHMARK(BM_ReadMesh)->Arg(32)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
