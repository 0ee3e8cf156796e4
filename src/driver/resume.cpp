#include "driver/resume.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

#include "core/error.h"
#include "core/input_file.h"
#include "core/private_file.h"
#include "driver/run.h"
#include "render/render_loop.h"
#include "render/render_settings.h"

namespace {

constexpr const char* MAGIC = "trace render state 2";

// The least time between two writes of the state.
constexpr std::chrono::milliseconds STATE_INTERVAL{100};

// Flags that change neither the picture nor the report.
constexpr uint16_t UNSHAPING_FLAGS = DISPLAY | VERBOSE | PROMPT_EXIT | EXIT_ENABLE | Z_FLAG;

void say(Run& run, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), run.console.out);
}

bool read_file(const std::string& name, std::string& bytes) {
    Input_File f(std::fopen(name.c_str(), "rb"));
    if (!f) return false;
    bytes.clear();
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f.get())) > 0) bytes.append(block, n);
    return !std::ferror(f.get());
}

bool is_file(const std::string& name) {
    std::error_code error;
    return std::filesystem::is_regular_file(name, error);
}

std::string shaping_options(const Run& run) {
    const Options& o = run.options;
    const bool antialias = o.has(ANTIALIAS);
    return format_message("flags=%04x quality=%d width=%d height=%d start=%d end=%d threshold=%a",
                          static_cast<unsigned>(o.flags & ~UNSHAPING_FLAGS), o.quality,
                          run.options.screen_width, run.options.screen_height, o.start_line,
                          o.end_line, antialias ? run.options.antialias_threshold : 0.0);
}

// The header write_header gives for these options, caught in memory.
std::string expected_header(const Run& run) {
    char* data = nullptr;
    size_t size = 0;
    FILE* memory = open_memstream(&data, &size);
    if (memory == nullptr) return {};
    Output_File output;
    output.file = memory;
    write_header(output, run.options, run.options.screen_width, run.options.screen_height);
    std::fclose(memory);
    output.file = nullptr;
    std::string header(data, size);
    std::free(data);
    return header;
}

long line_bytes(const Run& run) {
    const long width = std::max<int>(run.options.screen_width, 0);
    return run.options.has(TARGA_FILE) ? 3 * width : 2 + 3 * width;
}

int kept_lines_after(const Run& run, int y) { return std::max(0, y - run.options.start_line); }

int first_line_of(const Run& run) {
    return loop_first_line(run.options.has(ANTIALIAS), run.options.start_line);
}

// Starting afresh: a state file left from another render must not outlive
// the new picture's first line.
bool start_afresh(Run& run, const std::string& why) {
    if (!why.empty()) say(run, why);
    std::remove(run.resume.state_file_name.c_str());
    return false;
}

[[noreturn]] void refuse(const std::string& message) {
    throw Fatal_Error(Fatal_Kind::FAILURE, message);
}

// The picture's whole lines against the state: the count, or -1 when the
// file is not the picture the state belongs to.
long whole_lines(const Run& run, const std::string& name) {
    const std::string header = expected_header(run);
    Input_File f(std::fopen(name.c_str(), "rb"));
    if (!f || header.empty()) return -1;
    std::string start(header.size(), '\0');
    if (std::fread(start.data(), 1, start.size(), f.get()) != start.size() || start != header)
        return -1;
    std::error_code error;
    const auto size = std::filesystem::file_size(name, error);
    if (error) return -1;
    const long per_line = line_bytes(run);
    if (per_line <= 0) return 0;
    const long lines = static_cast<long>((size - header.size()) / static_cast<uintmax_t>(per_line));
    if (run.options.has(TARGA_FILE)) return lines;
    // Dump records carry their numbers: every whole record must be the one
    // due at its place.
    for (long k = 0; k < lines; k++) {
        unsigned char number[2];
        if (std::fseek(f.get(), static_cast<long>(header.size()) + k * per_line, SEEK_SET) != 0 ||
            std::fread(number, 1, 2, f.get()) != 2)
            return -1;
        const auto expected = static_cast<uint16_t>(run.options.start_line + k);
        if ((number[0] | number[1] << 8) != expected) return -1;
    }
    return lines;
}

std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

bool to_long(const std::string& text, long long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

}  // namespace

uint64_t digest_bytes(const std::string& bytes, uint64_t digest) {
    for (unsigned char c : bytes) {
        digest ^= c;
        digest *= 1099511628211ull;
    }
    return digest;
}

namespace {

// The bytes of a double or a count, lowest first.
void put_bits(std::string& s, uint64_t bits, int bytes) {
    for (int i = 0; i < bytes; i++) s += static_cast<char>((bits >> (8 * i)) & 0xFF);
}
uint64_t get_bits(const char* p, int bytes) {
    uint64_t bits = 0;
    for (int i = 0; i < bytes; i++)
        bits |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return bits;
}

constexpr size_t PIXEL_BYTES = 4 * 8 + 1;  // four doubles and the mark
constexpr size_t CHECK_BYTES = sizeof "check 0123456789abcdef\n" - 1;

}  // namespace

// The header in lines of text, then the line above as bytes: for each pixel
// its four channels' bits and its mark, then the check line.
std::string format_state(const Resume& resume, const Resume_Point& point) {
    std::string s(MAGIC);
    s += '\n';
    s += format_message("tokens %016" PRIx64 "\n", resume.token_digest);
    s += "options " + resume.options_text + "\n";
    s += format_message("line %d\nkept %d\nrandom %" PRIu32 "\ncounters", point.last_line,
                        point.kept_lines, point.random_state);
    for (auto counter : STATISTICS_COUNTERS) s += format_message(" %" PRId64, point.stats.*counter);
    s += format_message("\nwidth %zu\n", point.line.size());
    s.reserve(s.size() + point.line.size() * PIXEL_BYTES + CHECK_BYTES);
    for (size_t x = 0; x < point.line.size(); x++) {
        const Colour& c = point.line[x];
        for (double channel : {c.red, c.green, c.blue, c.alpha}) {
            uint64_t bits = 0;
            std::memcpy(&bits, &channel, sizeof bits);
            put_bits(s, bits, 8);
        }
        s += static_cast<char>(x < point.done.size() ? point.done[x] : 0);
    }
    s += format_message("check %016" PRIx64 "\n", digest_bytes(s));
    return s;
}

bool parse_state(const std::string& text, uint64_t& token_digest, std::string& options_text,
                 Resume_Point& point) {
    // The check line ends the file and covers everything before it.
    if (text.size() < CHECK_BYTES) return false;
    const size_t check_at = text.size() - CHECK_BYTES;
    if (text.compare(
            check_at, std::string::npos,
            format_message("check %016" PRIx64 "\n", digest_bytes(text.substr(0, check_at)))) != 0)
        return false;

    size_t at = 0;  // where the next line of the header starts
    auto next_line = [&](std::string& line) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos || end >= check_at) return false;
        line = text.substr(at, end - at);
        at = end + 1;
        return true;
    };
    auto next = [&](const char* key) -> std::vector<std::string> {
        std::string line;
        if (!next_line(line)) return {};
        std::vector<std::string> w = words_of(line);
        if (w.empty() || w[0] != key) return {};
        return w;
    };
    std::string line;
    if (!next_line(line) || line != MAGIC) return false;

    auto w = next("tokens");
    if (w.size() != 2 || w[1].size() != 16) return false;
    char* end = nullptr;
    token_digest = std::strtoull(w[1].c_str(), &end, 16);
    if (*end != '\0') return false;

    if (!next_line(line) || line.rfind("options ", 0) != 0) return false;
    options_text = line.substr(8);

    long long value = 0;
    w = next("line");
    if (w.size() != 2 || !to_long(w[1], value) || value < -32769 || value > 32767) return false;
    point.last_line = static_cast<int>(value);
    w = next("kept");
    if (w.size() != 2 || !to_long(w[1], value) || value < 0 || value > 65535) return false;
    point.kept_lines = static_cast<int>(value);
    w = next("random");
    if (w.size() != 2 || !to_long(w[1], value) || value < 0 || value > UINT32_MAX) return false;
    point.random_state = static_cast<uint32_t>(value);
    w = next("counters");
    if (w.size() != 1 + std::size(STATISTICS_COUNTERS)) return false;
    for (size_t i = 0; i < std::size(STATISTICS_COUNTERS); i++) {
        if (!to_long(w[i + 1], value) || value < 0) return false;
        point.stats.*STATISTICS_COUNTERS[i] = value;
    }
    w = next("width");
    if (w.size() != 2 || !to_long(w[1], value) || value < 0 || value > 32767) return false;
    const auto width = static_cast<size_t>(value);
    if (check_at - at != width * PIXEL_BYTES) return false;
    point.line.assign(width, Colour{});
    point.done.assign(width, 0);
    const char* p = text.data() + at;
    for (size_t x = 0; x < width; x++, p += PIXEL_BYTES) {
        Colour& c = point.line[x];
        double* channels[] = {&c.red, &c.green, &c.blue, &c.alpha};
        for (int i = 0; i < 4; i++) {
            const uint64_t bits = get_bits(p + 8 * i, 8);
            std::memcpy(channels[i], &bits, sizeof bits);
        }
        const auto mark = static_cast<unsigned char>(p[32]);
        if (mark > 1) return false;
        point.done[x] = mark;
    }
    return true;
}

uint64_t digest_stream(FILE* stream) {
    uint64_t digest = digest_bytes({});
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, stream)) > 0)
        digest = digest_bytes(std::string(block, n), digest);
    std::rewind(stream);
    return digest;
}

bool resume_prepare(Run& run) {
    Resume& r = run.resume;
    r = Resume{};
    const Options& o = run.options;
    if (!o.resume) return false;
    const std::string& name = o.output_file_name;
    if (o.has(PNG_FILE)) {
        // A PNG's rows pass through the compressor, whose state is not kept.
        if (is_file(name)) say(run, "A PNG picture cannot be resumed: tracing from the start\n");
        return false;
    }
    // A device or a FIFO holds no picture to go on from.
    std::error_code exists_error;
    if (std::filesystem::exists(name, exists_error) && !is_file(name)) return false;
    r.writing = true;
    r.state_file_name = name + ".state";
    r.token_digest = run.token_digest;
    r.options_text = shaping_options(run);

    const bool have_picture = is_file(name);
    const bool have_state = is_file(r.state_file_name);
    if (!have_picture && !have_state) return false;
    if (!have_picture)
        return start_afresh(run, format_message("No picture for %s: tracing from the start\n",
                                                r.state_file_name.c_str()));
    if (!have_state)
        return start_afresh(
            run, format_message("No state file for %s: tracing from the start\n", name.c_str()));

    std::string text;
    uint64_t token_digest = 0;
    std::string options_text;
    Resume_Point point;
    if (!read_file(r.state_file_name, text) ||
        !parse_state(text, token_digest, options_text, point))
        refuse(format_message("%s is not a state file\n", r.state_file_name.c_str()));
    if (token_digest != r.token_digest)
        refuse(format_message("The state file %s belongs to another scene\n",
                              r.state_file_name.c_str()));
    if (options_text != r.options_text)
        refuse(format_message("The state file %s belongs to other options\n",
                              r.state_file_name.c_str()));
    // Same options, so the same width; a state that is not self-consistent
    // was not written by a render.
    if (point.line.size() != static_cast<size_t>(std::max<int>(run.options.screen_width, 0)) ||
        point.last_line < first_line_of(run) || point.last_line >= o.end_line ||
        point.kept_lines != kept_lines_after(run, point.last_line))
        refuse(format_message("%s is not a state file\n", r.state_file_name.c_str()));

    const long lines = whole_lines(run, name);
    if (lines < 0)
        refuse(format_message("The picture %s does not match its state file\n", name.c_str()));
    if (lines < point.kept_lines)
        return start_afresh(run,
                            format_message("The picture %s holds fewer lines than its state file: "
                                           "tracing from the start\n",
                                           name.c_str()));

    // A line written after the state, or cut in the middle, is traced again.
    std::error_code error;
    std::filesystem::resize_file(
        name, expected_header(run).size() + point.kept_lines * line_bytes(run), error);
    if (error) refuse("Cannot open output file\n");
    say(run, format_message("Resuming at line %d\n", point.last_line + 1));
    r.point = std::move(point);
    r.resumed = true;
    return true;
}

void resume_restore(Run& run) {
    if (!run.resume.resumed) return;
    run.stats = run.resume.point.stats;
    run.random.state = run.resume.point.random_state;
}

void resume_finish(Run& run) {
    if (!run.resume.writing) return;
    std::remove(run.resume.state_file_name.c_str());
}

int resume_first_line(const Run& run, int first_line) {
    return run.resume.resumed ? run.resume.point.last_line + 1 : first_line;
}

void resume_start(Run& run, Render_State& state) {
    if (!run.resume.resumed) return;
    const Resume_Point& point = run.resume.point;
    std::copy(point.line.begin(), point.line.end(), state.previous_line.begin());
    if (run.options.has(ANTIALIAS))
        std::copy(point.done.begin(), point.done.end(), state.previous_done.begin());
    // The bar counts the lines finished before too.
    run.progress.done = std::max(0, point.last_line + 1 - run.options.start_line);
}

void resume_line_done(Run& run, const Render_State& state, int y) {
    Resume& r = run.resume;
    if (!r.writing) return;
    // Written after the first line, then when the render has gone on for
    // ten times what the last write took and a tenth of a second at least:
    // the writes cost a tenth of the render at most whatever the picture's
    // size (and the file system's work after them is spread as thin).
    const auto start = std::chrono::steady_clock::now();
    if (start < r.next_write) return;
    // With a buffer of its own the file must hold what the state says, too.
    if (run.output.file != nullptr && run.options.output_buffer_size != 0 &&
        std::fflush(run.output.file) != 0)
        throw Fatal_Error(Fatal_Kind::CLOSE_DOWN, "Cannot write output file\n");

    Resume_Point point;
    point.last_line = y;
    point.kept_lines = kept_lines_after(run, y);
    const size_t width = static_cast<size_t>(std::max<int>(run.options.screen_width, 0));
    point.line.assign(state.previous_line.begin(),
                      state.previous_line.begin() + static_cast<long>(width));
    if (state.previous_done.size() >= width)
        point.done.assign(state.previous_done.begin(),
                          state.previous_done.begin() + static_cast<long>(width));
    point.stats = run.stats;
    point.random_state = run.random.state;

    // Written aside and renamed into place: a kill leaves the old state or
    // the new one, never a torn one.
    const std::string text = format_state(r, point);
    Private_File file;
    const bool written = file.create(r.state_file_name) &&
                         std::fwrite(text.data(), 1, text.size(), file.stream()) == text.size() &&
                         file.place_and_close();
    if (!written)
        throw Fatal_Error(Fatal_Kind::CLOSE_DOWN, format_message("Cannot write state file %s\n",
                                                                 r.state_file_name.c_str()));
    const auto end = std::chrono::steady_clock::now();
    r.next_write =
        end + std::max<std::chrono::steady_clock::duration>(STATE_INTERVAL, 10 * (end - start));
}
