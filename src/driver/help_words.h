#pragma once
// The words that ask about the program instead of running it: --help (or -?)
// and --version.

#include <string>

// The text a command-line word asks for, or empty when it is no such word.
std::string help_word_text(const std::string& word);

// The usage lines of the options the usage text leaves out.
std::string own_options_text();
