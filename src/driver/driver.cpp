// The run from banner to statistics, and the ways it ends.

#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "core/error.h"
#include "core/input_file.h"
#include "core/private_file.h"
#include "display/board.h"
#include "display/display.h"
#include "driver/fatal_policy.h"
#include "driver/help_words.h"
#include "driver/interrupt.h"
#include "driver/no_picture_hint.h"
#include "driver/option_words.h"
#include "driver/progress.h"
#include "driver/render_sink.h"
#include "driver/run.h"
#include "geometry/object.h"
#include "parse/scene_reader.h"
#include "render/accel/accel.h"
#include "render/parallel_render.h"
#include "render/render_loop.h"
#include "render/scene_walk.h"

namespace {

constexpr const char* BANNER =
    "\n\n              Orin Ray Trace   Version 2.04\n"
    "              ----------------------------\n\n"
    "   A ray tracer written by its own authors, with thanks to everyone\n"
    "   who sent scenes, fixes and ideas.\n"
    "   It is free: use it, copy it and share it, but do not sell it.\n\n";

void say(FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

// The token and symbol files go into place whole, as the tokenizer left
// them (an error included); the token lines stay open for the parser.
void place_token_files(Private_File& tokens, Private_File& symbols) {
    if (!tokens.place()) throw Fatal_Error(Fatal_Kind::FAILURE, "Cannot write token file\n");
    if (!symbols.place()) throw Fatal_Error(Fatal_Kind::FAILURE, "Cannot write string file\n");
}

// The scene file through "Token.data" into the scene: the parser takes the
// run's own token lines as the tokenizer writes them, whatever another run
// does with the files of the same name.
void read_scene(Run& run) {
    Input_File input(std::fopen(run.options.input_file_name.c_str(), "r"));
    if (!input) throw Fatal_Error(Fatal_Kind::STARTUP, "Cannot open input file\n");
    Private_File tokens;
    if (!tokens.create(run.scratch_dir + "Token.data"))
        throw Fatal_Error(Fatal_Kind::FAILURE, "Cannot open token file for write\n");
    Private_File symbols;
    if (!symbols.create(run.scratch_dir + "Symbols.data"))
        throw Fatal_Error(Fatal_Kind::FAILURE, "Cannot open string file for writing\n");
    say(run.console.out, "Tokenizing...\n");
    Read_Steps steps;
    steps.tokens_done = [&](bool failed) {
        place_token_files(tokens, symbols);
        if (failed) return;
        if (run.options.resume) run.token_digest = digest_stream(tokens.stream());
        run.symbol_file = symbols.release();
        say(run.console.out, "Parsing...\n");
    };
    tokenize_and_parse(run.options.input_file_name, input.get(), symbols.stream(), tokens.stream(),
                       run.scene, run.console, steps);
}

// The output file, its own buffer and its header.
// A picture kept for resuming is appended to and has its header already.
void open_output(Run& run, bool keep) {
    Output_File& output = run.output;
    output.file = std::fopen(run.options.output_file_name.c_str(), keep ? "ab" : "wb");
    if (!output.file) throw Fatal_Error(Fatal_Kind::FAILURE, "Cannot open output file\n");
    if (run.options.output_buffer_size != 0) {
        auto size = static_cast<size_t>(static_cast<uint16_t>(run.options.output_buffer_size));
        try {
            output.buffer.assign(size, 0);
        } catch (const std::bad_alloc&) {
            throw Fatal_Error(Fatal_Kind::FAILURE,
                              "Cannot allocate memory for output file buffer\n");
        }
        if (std::setvbuf(output.file, output.buffer.data(), _IOFBF, size) != 0)
            throw Fatal_Error(Fatal_Kind::FAILURE,
                              "Cannot allocate memory for output file buffer\n");
    }
    output.width = run.options.screen_width;
    if (!keep)
        write_header(output, run.options, run.options.screen_width, run.options.screen_height);
}

void the_run(int argc, char** argv, Run& run, bool& rendering) {
    // --help, -? and --version answer and end the run before anything is read or written.
    for (int i = 1; i < argc; ++i) {
        std::string text = help_word_text(argv[i]);
        if (!text.empty()) throw Fatal_Error(Fatal_Kind::STARTUP, text);
    }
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
            throw Fatal_Error(
                Fatal_Kind::STARTUP,
                format_message("\nOnly %d file names are allowed in a command line.", 1));
        } else {
            read_option_file(run, word);
        }
    }
    if (run.options.end_line == -1) run.options.end_line = run.options.screen_height;
    if (run.options.has(PNG_FILE) && !run.options.output_name_given)
        run.options.output_file_name = "data.png";
    print_options(run);
    hint_if_no_picture(run);

    read_scene(run);
    // From here on the ray tests only read the scene's records.
    prepare_scene(run.scene);
    // Without the structure every list is tested member by member.
    if (run.options.accelerate)
        build_accel(run.scene, static_cast<unsigned>(render_threads(run.options.threads)));
    else
        forget_member_indexes(run.scene.objects);
    stop_if_interrupted(run);  // nothing is open yet: a signal while parsing leaves no output file

    if (run.options.has(DUMP_FILE) || run.options.has(TARGA_FILE) || run.options.has(PNG_FILE))
        open_output(run, resume_prepare(run));

    if (run.options.has(DISPLAY)) {
        say(run.console.out, "Displaying...\n");
        std::fflush(run.console.out);
        if (!run.board)
            run.board = make_default_board(run.options.screen_width, run.options.screen_height);
        run.display.board = run.board.get();
        start_display(run.display);
    }

    prioq_init_pool(run.pool);
    noise_setup(run.noise, run.random, run.stats);
    resume_restore(run);

    rendering = true;
    {
        Progress_Scope progress(run);
        const Render_Settings settings = render_settings(run);
        Run_Sink sink(run, settings);
        if (run.renderer)
            run.renderer(run, settings, sink);
        else
            render(run.scene, settings, trace_parts(run), sink);
    }

    if (run.options.has(DISPLAY)) finish_display(run.display);
    prompt_exit(run);
    if (!close_all(run)) {
        cut_to_whole_lines(run.output, run.options);
        throw Fatal_Error(Fatal_Kind::FAILURE, "Cannot write output file\n");
    }
    resume_finish(run);
    print_statistics(run.stats, run.console.out);
}

}  // namespace

bool close_all(Run& run) {
    if (run.closed_down) return true;
    run.closed_down = true;
    if (run.options.has(DISPLAY)) end_display(run.display);
    return close_output(run.output);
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
    } catch (const Fatal_Error& e) {
        const Fatal_Policy& policy = fatal_policy(e.kind);
        say(policy.stream == Fatal_Policy::STDERR ? run.console.err : run.console.out, e.message);
        if (policy.close_down || rendering) close_all(run);
        status = policy.status;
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
