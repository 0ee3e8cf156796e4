/*
 * Shows a single status line on console.err while lines are traced, redrawn in place with a
 * carriage return. run.progress holds the state: start_progress resets it and decides whether to
 * draw, progress_line_done counts lines and limits the redraws, and clear_progress wipes the line.
 * The flags and the line range must be final before start_progress, which reads them once for the
 * active switch and the total.
 */
#include "driver/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "core/error.h"
#include "driver/run.h"

namespace {

constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);
constexpr int BAR_CELLS = 16;

std::string clock_text(double seconds) {
    // The negated test catches NaN as well as the negative value that means no estimate yet. The
    // upper limit is 99:59:59; 3725.4 seconds give 1:02:05.
    if (!(seconds >= 0.0) || seconds > 359999.0) return "--:--";
    auto s = static_cast<long>(seconds + 0.5);
    if (s >= 3600) return format_message("%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return format_message("%ld:%02ld", s / 60, s % 60);
}

std::string rate_text(double per_second) {
    if (per_second >= 1e9) return format_message("%.1fG", per_second / 1e9);
    if (per_second >= 1e6) return format_message("%.1fM", per_second / 1e6);
    if (per_second >= 1e3) return format_message("%.1fk", per_second / 1e3);
    return format_message("%.0f", per_second);
}

int terminal_columns(FILE* stream) {
    winsize size{};
    // Some terminals report a width of 0, which is treated like a failed call.
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

void draw(Run& run, Progress::Clock::time_point now) {
    Progress& p = run.progress;
    const double elapsed = std::chrono::duration<double>(now - p.start).count();
    // The last column stays free, so the cursor never wraps to a new line.
    std::string line = "\r" +
                       progress_text(p.done, p.total, elapsed, run.stats.rays,
                                     terminal_columns(run.console.err) - 1) +
                       "\x1b[K";
    std::fwrite(line.data(), 1, line.size(), run.console.err);
    std::fflush(run.console.err);
    p.shown = true;
    p.last_draw = now;
}

}  // namespace

std::string progress_text(int done, int total, double elapsed_seconds, int64_t rays, int columns) {
    const double fraction =
        total > 0 ? std::clamp(static_cast<double>(done) / total, 0.0, 1.0) : 1.0;
    // Rounded down, so the bar fills only when the last line is done: 30 of 100 lines give 4.8 and
    // so 4 cells.
    const int filled = static_cast<int>(fraction * BAR_CELLS);
    std::string text = "[" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(BAR_CELLS - filled), '-') + "]";
    // Assumes the remaining lines take the average time so far: 25 of 100 lines in 10 seconds
    // leave 30. Before the first line there is no average, and -1 prints as dashes.
    const double left = done > 0 ? elapsed_seconds / done * (total - done) : -1.0;
    const double rate = elapsed_seconds > 0.0 ? static_cast<double>(rays) / elapsed_seconds : 0.0;
    text += format_message(" %3d%% %d/%d lines %s elapsed %s left %s rays/s",
                           static_cast<int>(fraction * 100.0), done, total,
                           clock_text(elapsed_seconds).c_str(), clock_text(left).c_str(),
                           rate_text(rate).c_str());
    // The text is plain ASCII, so bytes equal columns. A negative width means no cut.
    if (columns >= 0 && text.size() > static_cast<size_t>(columns))
        text.resize(static_cast<size_t>(columns));
    return text;
}

void start_progress(Run& run) {
    Progress& p = run.progress;
    p = Progress{};
    p.active = !run.options.has(VERBOSE) && isatty(fileno(run.console.err));
    // An empty or reversed range gives 0, which progress_text shows as 100 percent without
    // dividing by it.
    p.total = std::max(0, run.options.end_line - run.options.start_line);
    p.start = Progress::Clock::now();
}

void progress_line_done(Run& run, int y) {
    Progress& p = run.progress;
    // Lines before start_line are not part of the total, so counting them would push done past it.
    if (y < run.options.start_line) return;
    ++p.done;
    if (!p.active) return;
    const auto now = Progress::Clock::now();
    // The first line is always shown; then at most ten redraws a second.
    if (p.shown && now - p.last_draw < REDRAW_INTERVAL) return;
    draw(run, now);
}

void clear_progress(Run& run) {
    Progress& p = run.progress;
    // shown is set only by a draw, so a stream that never had a bar gets no escape codes, and a
    // second call writes nothing.
    if (!p.shown) return;
    std::fputs("\r\x1b[K", run.console.err);
    std::fflush(run.console.err);
    p.shown = false;
}
