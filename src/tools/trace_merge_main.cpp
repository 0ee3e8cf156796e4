// trace-merge OUT BAND...: the whole picture from bands rendered apart (a
// PNG when OUT ends in ".png").
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "tools/band_merge.h"

// Needs an output and at least one band, else it prints the usage and returns 2. Bands are passed
// on in command line order.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs(
            "usage: trace-merge OUT BAND...\n"
            "Joins dump or Targa bands rendered with +s and +e into one picture\n"
            "(a PNG when OUT ends in .png).\n",
            stderr);
        return 2;
    }
    std::vector<std::string> bands(argv + 2, argv + argc);
    try {
        merge_bands(argv[1], bands);
    } catch (const Merge_Error& e) {
        std::fprintf(stderr, "trace-merge: %s\n", e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        // bad_alloc is itself a std::exception, so its handler must stand before the general one
        // for this message to appear.
        std::fputs("trace-merge: out of memory\n", stderr);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "trace-merge: %s\n", e.what());
        return 1;
    }
    return 0;
}
