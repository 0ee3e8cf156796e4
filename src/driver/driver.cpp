// The run from banner to statistics, and the ways it ends.

#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "display/board.h"
#include "display/display.h"
#include "driver/interrupt.h"
#include "driver/option_words.h"
#include "driver/progress.h"
#include "driver/run.h"
#include "core/error.h"
#include "render/accel.h"
#include "render/render_loop.h"
#include "render/scene_walk.h"
#include "scene/parser.h"
#include "scene/tokenizer.h"

namespace {

constexpr const char* BANNER =
    "\n\n              Orin Ray Trace   Version 2.04\n"
    "              ----------------------------\n\n"
    "   A ray tracer written by its own authors, with thanks to everyone\n"
    "   who sent scenes, fixes and ideas.\n"
    "   It is free: use it, copy it and share it, but do not sell it.\n\n";

struct File_Closer {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, File_Closer>;

void say(FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

// Steps 8 and 9: the scene file through "Token.data" into the scene.
void read_scene(Run& run) {
    {
        File input(std::fopen(run.options.input_file_name.c_str(), "r"));
        if (!input) throw Run_Exit(0, "Cannot open input file\n");
        File tokens(std::fopen((run.scratch_dir + "Token.data").c_str(), "w"));
        if (!tokens) throw Run_Exit(0, "Cannot open token file for write\n");
        File symbols(std::fopen((run.scratch_dir + "Symbols.data").c_str(), "w"));
        if (!symbols) throw Run_Exit(0, "Cannot open string file for writing\n");
        say(run.console.out, "Tokenizing...\n");
        tokenize(run.options.input_file_name, input.get(), symbols.get(), tokens.get(), run.console);
    }
    File tokens(std::fopen((run.scratch_dir + "Token.data").c_str(), "r"));
    if (!tokens) throw Run_Exit(0);
    run.symbol_file = std::fopen((run.scratch_dir + "Symbols.data").c_str(), "r");
    if (!run.symbol_file) throw Run_Exit(0, "Cannot open string file for reading\n");
    say(run.console.out, "Parsing...\n");
    parse_scene(tokens.get(), run.scene, run.options.antialias_threshold, run.console);
}

// Step 10: the output file, its own buffer and its header.
// A picture kept for resuming is appended to and has its header already.
void open_output(Run& run, bool keep) {
    Output_File& output = run.output;
    output.file = std::fopen(run.options.output_file_name.c_str(), keep ? "ab" : "wb");
    if (!output.file) throw Run_Exit(1, "Cannot open output file\n");
    if (run.options.output_buffer_size != 0) {
        auto size = static_cast<size_t>(static_cast<uint16_t>(run.options.output_buffer_size));
        try {
            output.buffer.assign(size, 0);
        } catch (const std::bad_alloc&) {
            throw Run_Exit(1, "Cannot allocate memory for output file buffer\n");
        }
        if (std::setvbuf(output.file, output.buffer.data(), _IOFBF, size) != 0)
            throw Run_Exit(1, "Cannot allocate memory for output file buffer\n");
    }
    if (!keep) write_header(output, run.options, run.scene.screen_width, run.scene.screen_height);
}

void the_run(int argc, char** argv, Run& run, bool& rendering) {
    say(run.console.out, BANNER);
    if (argc < 2) print_usage();

    set_defaults(run);
    read_option_file(run, "trace.def");
    run.options.output_file_name = run.options.has(TARGA_FILE) ? "data.tga" : "data.dis";
    run.options.output_name_given = false;

    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
            parse_option(run, word);
        } else if (++run.file_name_count > 1) {
            throw Run_Exit(0, format_message("\nOnly %d file names are allowed in a command line.", 1));
        } else {
            read_option_file(run, word);
        }
    }
    if (run.options.end_line == -1) run.options.end_line = run.scene.screen_height;
    if (run.options.has(PNG_FILE) && !run.options.output_name_given) run.options.output_file_name = "data.png";
    print_options(run);

    read_scene(run);
    prepare_scene(run.scene);
    if (run.options.has(ACCELERATE)) build_accel(run.scene);
    stop_if_interrupted(run);  // nothing is open yet: a signal while parsing leaves no output file

    if (run.options.has(DUMP_FILE) || run.options.has(TARGA_FILE) || run.options.has(PNG_FILE))
        open_output(run, resume_prepare(run));

    if (run.options.has(DISPLAY)) {
        say(run.console.out, "Displaying...\n");
        std::fflush(run.console.out);
        if (!run.board) run.board = make_default_board(run.scene.screen_width, run.scene.screen_height);
        run.display.board = run.board.get();
        start_display(run.display);
    }

    prioq_init_pool(run.pool);
    noise_setup(run.noise, run.random, run.stats);
    resume_restore(run);

    rendering = true;
    {
        Progress_Scope progress(run);
        if (run.renderer)
            run.renderer(run);
        else
            render(run);
    }

    prompt_exit(run);
    close_all(run);
    resume_finish(run);
    print_statistics(run.stats, run.console.out);
}

}  // namespace

void close_all(Run& run) {
    if (run.closed_down) return;
    run.closed_down = true;
    if (run.options.has(DISPLAY)) end_display(run.display);
    close_output(run.output);
}

void prompt_exit(Run& run) {
    if (!run.options.has(PROMPT_EXIT)) return;
    say(run.console.out, "\a\a");
    std::fflush(run.console.out);
    if (!run.keyboard) run.keyboard = make_console_keyboard();
    run.keyboard->read_key();
}

int run_program(int argc, char** argv, Run& run) {
    Interrupt_Watch interrupt_watch(run.interrupt);
    const bool own_keyboard = !run.keyboard;
    if (own_keyboard) run.keyboard = make_console_keyboard();
    // A board a caller put in place is the display's from the start, so a
    // close-down before the display starts still reaches it.
    if (run.board) run.display.board = run.board.get();

    bool rendering = false;
    int status = 0;
    try {
        the_run(argc, argv, run, rendering);
    } catch (const Run_Exit& e) {
        say(e.stream == Run_Exit::STDERR ? run.console.err : run.console.out, e.message);
        if (e.close_all || rendering) close_all(run);
        status = e.status;
    } catch (const std::bad_alloc&) {
        say(run.console.out, "Out of memory\n");
        if (rendering) close_all(run);
        status = 1;
    } catch (const std::exception& e) {
        say(run.console.out, format_message("Error: %s\n", e.what()));
        if (rendering) close_all(run);
        status = 1;
    }

    // What the end of the process would do for the files still open; a PNG
    // that never got a row is not left behind.
    discard_png_without_rows(run.output, run.options.output_file_name);
    close_output(run.output);
    if (run.symbol_file) {
        std::fclose(run.symbol_file);
        run.symbol_file = nullptr;
    }
    if (own_keyboard) run.keyboard.reset();  // gives the terminal its settings back
    std::fflush(run.console.out);
    std::fflush(run.console.err);
    std::fflush(stdout);
    std::fflush(stderr);
    return status & 0xFF;
}
