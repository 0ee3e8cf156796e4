// Feeds arbitrary bytes to the iff picture reader. Refusals end in Fatal_Error,
// which is the reader's proper answer; anything else (a
// sanitizer report, a hang, an Image that cannot be indexed) is a find.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/error.h"
#include "fuzz_image.h"
#include "picture/image.h"
#include "picture/picture_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Image image;
    try {
        read_iff_picture(image, std::span<const uint8_t>(data, size), "fuzz.iff");
    } catch (const Fatal_Error&) {
        return 0;
    }
    check_image(image);
    return 0;
}
