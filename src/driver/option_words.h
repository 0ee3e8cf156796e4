#pragma once
// Option words from the command line, "trace.def" and option files.

#include <string>

struct Run;

inline constexpr size_t OPTION_WORD_LIMIT =
    80;  // an option file's word buffer, terminator included

// Every option at its default, the picture 100 by 100, the counters zeroed.
void set_defaults(Run& run);
// One word: sign, letter (any case), value text.
void parse_option(Run& run, const std::string& word);
// Applies every word of the file; a file that cannot be opened is skipped.
void read_option_file(Run& run, const std::string& file_name);

// "Options in effect: ...\n" as print_options writes it.
std::string options_echo(const Run& run);
void print_options(const Run& run);

std::string usage_text();
// Ends the run (status 0) with the usage text.
[[noreturn]] void print_usage();
