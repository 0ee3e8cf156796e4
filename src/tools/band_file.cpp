/*
 * Reads a band's format and size from its first bytes and maps each line number to the offset of
 * its record, without keeping the pixels. open_band checks the kind of file and hands the stream
 * to read_band, which builds the map; read_record later fetches single records by offset. They
 * share the stream held by the band, so its position is set anew before each record is read.
 * Failures to read and malformed bands are thrown as Merge_Error.
 */
#include "tools/band_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/band_merge.h"

namespace {

// Low byte first, then read as signed: 0x40 0x01 is 320, while 0x00 0x80 is -32768. Sizes above
// 32767 thus come out negative and are refused by read_band. The caller ensures that at + 1 is
// inside b.
int get16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<int16_t>(static_cast<uint16_t>(b[at] | (b[at + 1] << 8)));
}

[[noreturn]] void cannot_read(const std::string& name, int error) {
    throw Merge_Error("cannot read " + name + ": " + std::strerror(error));
}

// n bytes from the stream's place; a band that ends first was changed while
// it was read.
void read_exactly(const Band& band, uint8_t* to, size_t n) {
    if (std::fread(to, 1, n, band.file.get()) == n) return;
    // A short read is either a stream error or the end of the file, and only the first has a
    // system reason to report.
    if (std::ferror(band.file.get())) cannot_read(band.name, errno != 0 ? errno : EIO);
    throw Merge_Error(band.name + ": ends early (changed while it was read)");
}

void add_line(Band& band, int y, long offset) {
    // This bound lets merge_bands use the line number as an index without a test of its own.
    if (y < 0 || y >= band.height)
        throw Merge_Error(band.name + ": line " + std::to_string(y) +
                          " lies outside the picture's " + std::to_string(band.height) + " lines");
    // emplace leaves an existing entry alone and returns false, which is how a repeated number
    // shows.
    if (!band.lines.emplace(y, offset).second)
        throw Merge_Error(band.name + ": line " + std::to_string(y) + " is in the band twice");
}

}  // namespace

const char* format_name(Band_Format f) { return f == Band_Format::TARGA ? "Targa" : "dump"; }

std::unique_ptr<Band> open_band(const std::string& name) {
    // Not blocking on a FIFO's open: only a regular file is read.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) cannot_read(name, errno);
    struct stat s {};
    if (::fstat(fd, &s) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        cannot_read(name, error);
    }
    // The test is on the open descriptor, not the name, so it holds for the very file that is
    // read.
    if (!S_ISREG(s.st_mode)) {
        ::close(fd);
        if (S_ISDIR(s.st_mode)) cannot_read(name, EISDIR);
        throw Merge_Error("cannot read " + name + ": not a regular file");
    }
    FILE* file = ::fdopen(fd, "rb");
    // A failed fdopen does not take over the descriptor, so it still has to be closed here.
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        cannot_read(name, error);
    }
    return read_band(name, file);
}

std::unique_ptr<Band> read_band(const std::string& name, FILE* file) {
    auto band = std::make_unique<Band>();
    Band& b = *band;
    b.name = name;
    // The band takes the stream before the checks below, so a throw from them does not leave it
    // without an owner.
    b.file.reset(file);
    // Cleared so that an old error is not reported for this seek; if none is set, EIO stands in.
    errno = 0;
    if (std::fseek(file, 0, SEEK_END) != 0) cannot_read(name, errno != 0 ? errno : EIO);
    const long size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) cannot_read(name, errno != 0 ? errno : EIO);

    // A file shorter than a Targa header gives a shorter vector, so each format tests the size
    // before it reads further bytes.
    std::vector<uint8_t> start(static_cast<size_t>(std::min<long>(size, TARGA_HEADER)));
    read_exactly(b, start.data(), start.size());
    if (start.size() >= 8 && start[0] == 0x89 && start[1] == 'P' && start[2] == 'N' &&
        start[3] == 'G')
        throw Merge_Error(name + ": a PNG picture; render bands as Targa (+t) or dump (+f) files");
    // A dump file's first two bytes are its width, never 0: 0 0 2 starts a Targa header.
    if (start.size() >= 3 && start[0] == 0 && start[1] == 0 && start[2] == 2) {
        b.format = Band_Format::TARGA;
        // Three bytes were enough to recognise the format, but the fields up to byte 17 need the
        // whole header.
        if (start.size() < TARGA_HEADER || start[16] != 24 || start[17] != 0x20)
            throw Merge_Error(name +
                              ": not a Targa picture of this program (24 bits, top line first)");
        b.width = get16(start, 12);
        b.height = get16(start, 14);
        b.header.assign(start.begin(), start.begin() + TARGA_HEADER);
    } else {
        if (start.size() < DUMP_HEADER) throw Merge_Error(name + ": too short for a picture");
        b.width = get16(start, 0);
        b.height = get16(start, 2);
        b.header.assign(start.begin(), start.begin() + DUMP_HEADER);
    }
    if (b.width <= 0 || b.height <= 0)
        throw Merge_Error(name + ": a picture of " + std::to_string(b.width) + " by " +
                          std::to_string(b.height) + " pixels has no lines to join");

    const size_t pixels = static_cast<size_t>(b.width) * 3;
    const long header = static_cast<long>(b.header.size());
    // Three bytes per pixel, and a dump line has its two-byte number in front: at width 320, 960
    // bytes for Targa and 962 for dump.
    b.record = b.format == Band_Format::TARGA ? pixels : pixels + 2;
    const long record = static_cast<long>(b.record);
    // A Targa band of width 320 with two lines is 18 + 2 * 960 = 1938 bytes; any remainder means a
    // partial line.
    if ((size - header) % record != 0)
        throw Merge_Error(name + ": ends inside a line (the band's run did not finish it)");
    const long count = (size - header) / record;
    // Targa lines carry no number, so they count up from the header's y origin: an origin of 100
    // and three lines give 100, 101 and 102. Dump records each name their own line and may come in
    // any order.
    const int first = b.format == Band_Format::TARGA ? get16(b.header, 10) : 0;
    for (long k = 0; k < count; k++) {
        const long offset = header + k * record;
        if (b.format == Band_Format::TARGA) {
            // More lines than the picture has are refused at the first one past it.
            add_line(b, static_cast<int>(first + k), offset);
            continue;
        }
        std::vector<uint8_t> number(2);
        if (std::fseek(file, offset, SEEK_SET) != 0) cannot_read(name, errno != 0 ? errno : EIO);
        read_exactly(b, number.data(), 2);
        add_line(b, get16(number, 0), offset);
    }
    return band;
}

// Seeks every time, so records can be fetched in any order. The stream moves even though the band
// is const.
void read_record(const Band& band, long offset, std::vector<uint8_t>& bytes) {
    bytes.resize(band.record);
    errno = 0;
    if (std::fseek(band.file.get(), offset, SEEK_SET) != 0)
        cannot_read(band.name, errno != 0 ? errno : EIO);
    read_exactly(band, bytes.data(), bytes.size());
}
