#pragma once
// Resuming an interrupted render (+r). While a render with r runs, a small
// state file beside the picture ("<output>.state") says after a line how
// far the picture file got and what the next line needs: the colours and
// supersampled marks of the line above as exact doubles, the random
// generator, the counters, and digests of the scene's tokens and of the
// options that shape the picture. A later run with r and the same scene and
// options keeps the picture's whole lines and traces only the rest; the
// result is the same file, and the same report, as an uninterrupted run.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/colour.h"
#include "core/statistics.h"

struct Run;
struct Render_State;

// Where the picture stood after a line: what the next line carries on from.
struct Resume_Point {
    int last_line = 0;          // the line traced last (possibly start_line - 1)
    int kept_lines = 0;         // whole picture lines in the file at that moment
    std::vector<Colour> line;   // the loop's previous_line, screen_width entries
    std::vector<uint8_t> done;  // its previous_done marks
    Statistics stats;
    uint32_t random_state = 0;
};

struct Resume {
    bool writing = false;  // a state file is kept up to date during the render
    bool resumed = false;  // point holds where this run goes on from
    std::string state_file_name;
    uint64_t token_digest = 0;
    std::string options_text;  // the options that shape the picture, as text
    Resume_Point point;
    std::chrono::steady_clock::time_point next_write{};  // no state is written before it
};

// ---- hooks of the run ----

// Before the output file is opened: with r, decides between resuming and
// starting afresh (and says which in one line when a file is missing), and
// cuts a resumable picture back to its kept lines. True when the output file
// is to be kept (opened for appending, no header). A state file that is not
// one, or that belongs to another scene or other options, ends the run with
// status 1, the picture untouched.
bool resume_prepare(Run& run);
// After the noise set-up: a resumed run takes over the counters and the
// random generator of the interrupted one.
void resume_restore(Run& run);
// After the close-down of a complete render: the state file goes.
void resume_finish(Run& run);

// The digest of what a stream holds from here on; the stream is rewound.
uint64_t digest_stream(FILE* stream);

// ---- hooks of the render loop ----

// The first line the loop traces: the line after the resume point, or
// first_line when not resuming.
int resume_first_line(const Run& run, int first_line);
// After start_render: puts the line above back into the loop's arrays.
void resume_start(Run& run, Render_State& state);
// After finish_line (y): the file holds the lines up to y - 1 and the loop's
// previous arrays hold line y; that is written down, atomically, when the
// last write is long enough ago.
void resume_line_done(Run& run, const Render_State& state, int y);

// ---- the state file itself (for tests) ----

uint64_t digest_bytes(const std::string& bytes, uint64_t digest = 1469598103934665603ull);
std::string format_state(const Resume& resume, const Resume_Point& point);
// False when the text is not a well-formed state file.
bool parse_state(const std::string& text, uint64_t& token_digest, std::string& options_text,
                 Resume_Point& point);
