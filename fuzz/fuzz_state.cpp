// Feeds arbitrary bytes to the resume state file's parser. A refusal is a
// false answer; a state it takes must hold a mark for every pixel, and
// written out again it must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/resume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    uint64_t digest = 0;
    std::string options;
    Resume_Point point;
    if (!parse_state(text, digest, options, point)) return 0;
    if (point.done.size() != point.line.size()) std::abort();

    Resume resume;
    resume.token_digest = digest;
    resume.options_text = options;
    uint64_t digest_again = 0;
    std::string options_again;
    Resume_Point again;
    if (!parse_state(format_state(resume, point), digest_again, options_again, again)) std::abort();
    if (digest_again != digest || options_again != options || again.last_line != point.last_line ||
        again.kept_lines != point.kept_lines || again.random_state != point.random_state ||
        again.done != point.done || again.line.size() != point.line.size() ||
        (!point.line.empty() && std::memcmp(again.line.data(), point.line.data(),
                                            point.line.size() * sizeof point.line[0]) != 0))
        std::abort();
    return 0;
}
