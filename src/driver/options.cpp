/*
 * Turns option words into the settings in run.options and prints those settings back. set_defaults
 * has to come first, since parse_option changes only what its letter names and a later word builds
 * on the earlier ones. read_option_file cuts a file into words and feeds them to parse_option one
 * by one. Numbers go through two local readers that leave their field alone when the text does not
 * start with a number. An unknown letter is reported on console.out and parsing goes on, while a
 * stray character between the words of a file throws.
 */
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/error.h"
#include "core/input_file.h"
#include "driver/option_words.h"
#include "driver/run.h"

namespace {

bool is_white(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal integer at the start of text, as a 16-bit store keeps it: the
// digits are taken modulo 65536, so a value that does not fit wraps instead
// of overflowing. False (field untouched) when no digit follows the sign.
bool read_int16(const std::string& text, int16_t& field) {
    size_t i = 0;
    while (i < text.size() && is_white(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    // Unsigned 16-bit arithmetic gives the wrap: 70000 ends as 4464, and -40000 becomes 65536 -
    // 40000 = 25536. Text after the digits is ignored, so 12abc reads as 12.
    uint16_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(text[i] - '0'));
    if (negative) value = static_cast<uint16_t>(0u - value);
    field = static_cast<int16_t>(value);
    return true;
}

// A plain decimal number at the start of text ([sign] digits [. digits]
// [exponent]); no inf, nan or hexadecimal forms.
bool read_double(const std::string& text, double& field) {
    size_t i = 0;
    while (i < text.size() && is_white(static_cast<unsigned char>(text[i]))) ++i;
    size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Moves i past a run of digits and returns how many there were, so the caller can tell an
    // empty run from a zero.
    auto digits = [&] {
        size_t n = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++n;
        return n;
    };
    // Digits before and after the point are counted together: "5." and ".5" both pass, while a
    // lone "." or sign is refused.
    size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // An exponent mark without digits is not part of the number: for "2e+" i goes back to the
        // e and the value is 2.
        size_t mark = i++;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) i = mark;
    }
    // Only the checked slice reaches strtod, which by itself would also take inf, nan and
    // hexadecimal. "0x10" is cut to "0" and reads as 0.
    field = std::strtod(text.substr(start, i - start).c_str(), nullptr);
    return true;
}

// Changes the bits of flag and keeps the others. The operands are promoted to int, hence the cast
// back to 16 bits.
void set_flag(Options& options, uint16_t flag, bool on) {
    options.flags = static_cast<uint16_t>(on ? (options.flags | flag) : (options.flags & ~flag));
}

}  // namespace

// output.file is cleared, not closed, so this has to run before a picture is opened.
void set_defaults(Run& run) {
    run.options = Options{};
    run.file_name_count = 0;
    run.output.file = nullptr;
    run.stats = Statistics{};
}

void parse_option(Run& run, const std::string& word) {
    Options& o = run.options;
    // Only a leading '-' means off. Letters that take just a number or a name ignore the sign, so
    // -w200 and +w200 both give the letter w and the value "200". A word shorter than two
    // characters gets letter 0 and ends in the default case.
    bool on = word.empty() || word[0] != '-';
    int letter = word.size() >= 2 ? std::tolower(static_cast<unsigned char>(word[1])) : 0;
    std::string value = word.size() > 2 ? word.substr(2) : std::string();
    switch (letter) {
        case 'a':
            set_flag(o, ANTIALIAS, on);
            // The threshold is independent of the sign: +a alone keeps the earlier value, and
            // -a0.5 clears the flag yet still stores 0.5.
            read_double(value, o.antialias_threshold);
            break;
        case 'b': {
            read_int16(value, o.output_buffer_size);
            // Kilobytes to bytes in 16 bits: 32 and more wrap, and whatever
            // comes out below 512 (wrapped values included) is raised to 512.
            auto bytes = static_cast<int16_t>(
                static_cast<uint16_t>(static_cast<uint16_t>(o.output_buffer_size) * 1024u));
            // 4 gives 4096; 32 becomes -32768 and so 512; 65 wraps to 1024. A value of 0 is raised
            // to 512 too, so after a b word the size is no longer the 0 that stands for no own
            // buffer.
            o.output_buffer_size = bytes < 512 ? int16_t{512} : bytes;
            break;
        }
        case 'd':
            set_flag(o, DISPLAY, on);
            break;
        case 'e':
            read_int16(value, o.end_line);
            break;
        case 'f':
            set_flag(o, DUMP_FILE, on);
            break;
        case 'h':
            read_int16(value, run.options.screen_height);
            break;
        case 'i':
            o.input_file_name = value;
            break;
        case 'j':
            read_int16(value, o.threads);
            break;
        case 'n':
            set_flag(o, PNG_FILE, on);
            break;
        case 'o':
            o.output_file_name = value;
            // Set even for a bare o, which leaves the name empty.
            o.output_name_given = true;
            break;
        case 'p':
            set_flag(o, PROMPT_EXIT, on);
            break;
        case 'q':
            read_int16(value, o.quality);
            break;
        case 'r':
            o.resume = on;
            break;
        case 's':
            read_int16(value, o.start_line);
            break;
        case 't':
            set_flag(o, TARGA_FILE, on);
            break;
        case 'u':
            o.accelerate = on;
            break;
        case 'v':
            set_flag(o, VERBOSE, on);
            break;
        case 'w':
            read_int16(value, run.options.screen_width);
            break;
        case 'x':
            set_flag(o, EXIT_ENABLE, on);
            break;
        case 'z':
            set_flag(o, Z_FLAG, on);
            break;
        default: {
            std::string message = format_message("\nInvalid option: %s\n\n", word.c_str());
            std::fwrite(message.data(), 1, message.size(), run.console.out);
            break;
        }
    }
}

// A word starts at a sign and runs to the next white space, so signs inside it are plain text:
// "+t+n" is one word with the letter t, and its "+n" has no effect.
void read_option_file(Run& run, const std::string& file_name) {
    Input_File file(std::fopen(file_name.c_str(), "r"));
    if (!file) return;
    std::string word;
    bool in_word = false;
    int c;
    while ((c = std::fgetc(file.get())) != EOF) {
        if (!in_word) {
            if (c == '+' || c == '-') {
                word.assign(1, static_cast<char>(c));
                in_word = true;
            } else if (!is_white(c)) {
                throw Fatal_Error(
                    Fatal_Kind::STARTUP,
                    format_message("\nBad default file format.  Offending char: (%c), val: %d.\n",
                                   c, c));
            }
        } else if (is_white(c)) {
            parse_option(run, word);
            in_word = false;
        } else if (word.size() < OPTION_WORD_LIMIT - 1) {
            // The buffer keeps the first 79 characters; the rest of a longer
            // word is dropped.
            word.push_back(static_cast<char>(c));
        }
    }
    // The last word may end at the end of the file, with no white space after it to trigger the
    // parse above.
    if (in_word) parse_option(run, word);
}

std::string options_echo(const Run& run) {
    const Options& o = run.options;
    std::string s = "Options in effect: ";
    struct Shown {
        uint16_t flag;
        char letter;
    };
    // The order here is the order of the echo: with the defaults it begins "-d -v -f -p -t -x".
    static constexpr Shown shown[] = {{DISPLAY, 'd'},     {VERBOSE, 'v'},    {DUMP_FILE, 'f'},
                                      {PROMPT_EXIT, 'p'}, {TARGA_FILE, 't'}, {EXIT_ENABLE, 'x'}};
    for (const Shown& f : shown) {
        s += o.has(f.flag) ? '+' : '-';
        s += f.letter;
        s += ' ';
    }
    s += o.has(ANTIALIAS) ? format_message("+a%f ", o.antialias_threshold) : std::string("-a ");
    // The size is held in bytes and shown in whole kilobytes: 4096 prints as -b4, the minimum of
    // 512 as -b0.
    if (o.output_buffer_size != 0) s += format_message("-b%d ", o.output_buffer_size / 1024);
    s += format_message("-q%d -w%d -h%d -s%d -e%d -i%s ", o.quality, run.options.screen_width,
                        run.options.screen_height, o.start_line, o.end_line,
                        o.input_file_name.c_str());
    if (o.has(DUMP_FILE)) s += format_message("-o%s", o.output_file_name.c_str());
    s += "\n";
    return s;
}

void print_options(const Run& run) {
    std::string s = options_echo(run);
    // Written by length, not used as a format, so a % in a file name comes out as it stands.
    std::fwrite(s.data(), 1, s.size(), run.console.out);
}

std::string usage_text() {
    // Each piece brings its own leading newline, so the loop below adds no separators.
    static constexpr const char* pieces[] = {
        "\nUsage:",
        "\n   trace  [+/-] Option1 [+/-] Option2",
        "\n",
        "\n Options:",
        "\n    d  = display",
        "\n    v  = verbose",
        "\n    p  = prompt exit",
        "\n    x  = enable early exit by key hit",
        "\n    f  = write Orin/DAZ format output file",
        "\n    t  = write TARGA format output file",
        "\n    a  = perform antialiasing",
        "\n    qx = image quality 0=rough, 9=full",
        "\n    wxxx = width of the screen",
        "\n    hxxx = height of the screen",
        "\n    sxxx = start at line number xxx",
        "\n    exxx = end at line number xxx",
        "\n    bxxx = Use xxx kilobytes for output file buffer space",
        "\n    ifilename = input file name",
        "\n    ofilename = output file name",
        "\n\n",
    };
    std::string s;
    for (const char* p : pieces) s += p;
    return s;
}

// The text travels as the exception's message and is not printed here, the same route a bad option
// file takes.
void print_usage() { throw Fatal_Error(Fatal_Kind::STARTUP, usage_text()); }
