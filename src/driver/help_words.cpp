/*
 * Answers words that ask for text by exact match; the_run tries each argument here first and ends
 * the run on the first non-empty answer.
 */
#include "driver/help_words.h"

#include "driver/option_words.h"

std::string own_options_text() {
    return " More options:\n"
           "    jxxx = use xxx render threads (0 = one per processor)\n"
           "    n  = write PNG format output file (default name data.png)\n"
           "    r  = resume an interrupted render of the same picture\n"
           "    u  = speed up scenes of many objects with a bounding hierarchy\n"
           "\n";
}

std::string help_word_text(const std::string& word) {
    if (word == "--help" || word == "-?") return usage_text() + own_options_text();
    if (word == "--version") return "trace (Orin Ray Trace) 2.04\n";
    // Empty means an ordinary argument, so the run goes on.
    return {};
}
