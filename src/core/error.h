#pragma once
// Ending the run. Code deep inside the parser, the readers or the tracer does
// not call exit(): it throws a Fatal_Error of the kind that fits, with its
// message exactly as printed. What each kind does (which stream, whether the
// close-down step runs, the exit status) is the driver's to say, in one table.

#include <cstdint>
#include <string>

enum class Fatal_Kind : uint8_t {
    STARTUP,  // before the scene is traced: usage text, files that will not open, bad option files
    PARSE,    // a parse error report
    FAILURE,  // a failure that ends the run
    CLOSE_DOWN,  // a failure once the picture or window may be open: they are closed first
    TRACE,       // an error found while tracing
    KEY_STOP,    // a key hit stopped the render
    DISPLAY,     // the window could not be started
    INTERRUPT,   // SIGINT (the close-down step has run)
    TERMINATE,   // SIGTERM (the close-down step has run)
};
inline constexpr int FATAL_KIND_COUNT = 9;

struct Fatal_Error {
    Fatal_Kind kind = Fatal_Kind::FAILURE;
    std::string message;  // printed verbatim before ending (may be empty)

    Fatal_Error(Fatal_Kind kind_, std::string message_ = {})
        : kind(kind_), message(std::move(message_)) {}
};

// printf-style formatting into a std::string, for Fatal_Error messages.
std::string format_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
