#pragma once
// Ending the run. Code deep inside the parser, the readers or the tracer does
// not call exit(): it throws Run_Exit, and the driver prints the message, runs
// close_all when asked, flushes and returns the status from main.

#include <string>

struct Run_Exit {
    enum Stream { STDOUT, STDERR };

    int status = 0;
    std::string message;     // printed verbatim before ending (may be empty)
    Stream stream = STDOUT;
    bool close_all = false;  // the driver's close-down step runs after the message

    Run_Exit(int status_, std::string message_ = {}, Stream stream_ = STDOUT, bool close_all_ = false)
        : status(status_), message(std::move(message_)), stream(stream_), close_all(close_all_) {}
};

// printf-style formatting into a std::string, for Run_Exit messages.
std::string format_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
