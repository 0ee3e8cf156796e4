/*
 * Formats in two passes, one to measure the text and one to write it; an empty or failed
 * measurement gives an empty string.
 */
#include "core/error.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

std::string format_message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Measuring uses up its argument list, so the writing pass needs another.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string result;
    if (n > 0) {
        std::vector<char> buffer(static_cast<size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        result.assign(buffer.data(), static_cast<size_t>(n));
    }
    va_end(args);
    return result;
}
