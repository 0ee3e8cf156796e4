// Feeds arbitrary bytes to trace-merge's band reader, as a band file, and
// reads every line it finds. A refusal is a Merge_Error; every line must lie
// inside the picture and be readable whole from the band.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tools/band_file.h"
#include "tools/band_merge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;  // fmemopen takes no empty buffer
    std::vector<uint8_t> bytes(data, data + size);
    FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
    if (file == nullptr) return 0;
    try {
        const std::unique_ptr<Band> band = read_band("fuzz.band", file);
        std::vector<uint8_t> record;
        for (const auto& [y, offset] : band->lines) {
            if (y < 0 || y >= band->height) std::abort();
            read_record(*band, offset, record);
            if (record.size() != band->record) std::abort();
        }
    } catch (const Merge_Error&) {
    }
    return 0;
}
