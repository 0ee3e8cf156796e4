/*
 * Writes a hint to the console's error stream when no picture flag is set, but only if that stream
 * is a terminal, so redirected output gets no extra text.
 */
#include "driver/no_picture_hint.h"

#include <unistd.h>

#include <cstdio>

#include "driver/run.h"

void hint_if_no_picture(const Run& run) {
    const Options& o = run.options;
    if (o.has(TARGA_FILE) || o.has(DUMP_FILE) || o.has(PNG_FILE)) return;
    if (!isatty(fileno(run.console.err))) return;
    std::fputs(
        "trace: no picture file will be written; add +t (Targa), +n (PNG) or +f (dump), "
        "and +oNAME to name it\n",
        run.console.err);
    std::fflush(run.console.err);
}
