#pragma once
// One run of the program: the records the driver owns and passes on.

#include <functional>
#include <memory>
#include <string>

#include "core/console.h"
#include "core/statistics.h"
#include "display/board.h"
#include "display/display.h"
#include "driver/interrupt.h"
#include "driver/keyboard.h"
#include "driver/options.h"
#include "driver/output_file.h"
#include "driver/progress.h"
#include "driver/resume.h"
#include "geometry/prioq.h"
#include "scene/scene.h"
#include "texture/noise.h"

class Line_Sink;
struct Render_Settings;

struct Run {
    Console console;
    Options options;
    Scene scene;
    // The loop thread counts into stats for every pixel while worker threads
    // read the scene before it and the tables after it: a cache line of
    // its own keeps those reads from missing.
    alignas(64) Statistics stats;
    alignas(64) Noise_Tables noise;
    Random random;
    Prioq_Pool pool;
    Output_File output;
    Display display;
    std::unique_ptr<Board> board;
    std::unique_ptr<Keyboard> keyboard;
    int file_name_count = 0;
    FILE* symbol_file = nullptr;  // "Symbols.data", open from the parsing pass to the end
    bool closed_down = false;     // close_all has run
    Interrupt_Flag interrupt;     // set by SIGINT or SIGTERM (driver/interrupt.h)
    Progress progress;            // the progress bar on a terminal's standard error
    Resume resume;                // r: the state file beside the picture (driver/resume.h)
    uint64_t token_digest = 0;    // with r: of the run's own token lines
    // For a run shared among ranks (mpi/): the render step's replacement, and
    // the folder (ending in '/') of a tracing rank's "Token.data" and "Symbols.data".
    std::function<void(Run&, const Render_Settings&, Line_Sink&)> renderer;
    std::string scratch_dir;
};

// Ends the display when DISPLAY is set and closes the output file when open;
// false when the output's last writes or its close failed.
bool close_all(Run& run);
// With PROMPT_EXIT: two bells, then one key read without echo.
void prompt_exit(Run& run);

// The whole program: argument words in, exit status out (as main returns it).
int run_program(int argc, char** argv, Run& run);
