/*
 * Joins bands into one picture in two stages. First all bands are opened, compared with the first
 * one, and entered in a table that gives the band and offset for each line. Only when the table
 * has no gap and no double entry is the output opened and each record copied in line order.
 * Merged_Output decides where the bytes go and Merged_Picture in what format; the picture must be
 * finished before the output is placed.
 */
#include "tools/band_merge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/private_file.h"
#include "tools/band_file.h"
#include "tools/merged_picture.h"

namespace {

std::string size_text(const Band& b) {
    return std::to_string(b.width) + "x" + std::to_string(b.height);
}

std::string lines_text(int from, int to) {
    return from == to ? "line " + std::to_string(from)
                      : "lines " + std::to_string(from) + "-" + std::to_string(to);
}

// The target: a file is written under a name of its own beside it and
// renamed over it, so a failed write leaves no half picture; a device or a
// FIFO named as the target is written into.
class Merged_Output {
  public:
    explicit Merged_Output(const std::string& name) : name_(name) {
        struct stat s {};
        // A name that does not exist yet makes stat fail and takes the other branch, as do regular
        // files and directories.
        if (::stat(name.c_str(), &s) == 0 && !S_ISREG(s.st_mode) && !S_ISDIR(s.st_mode)) {
            direct_ = std::fopen(name.c_str(), "wb");
            if (direct_ == nullptr) fail();
        } else if (!file_.create(name)) {
            fail();
        }
    }
    // Closes a direct stream that place() never reached, as when an exception ends the merge.
    ~Merged_Output() {
        if (direct_ != nullptr) std::fclose(direct_);
    }
    // A copy would close the same direct stream a second time.
    Merged_Output(const Merged_Output&) = delete;
    Merged_Output& operator=(const Merged_Output&) = delete;

    FILE* stream() const { return direct_ != nullptr ? direct_ : file_.stream(); }
    void place() {
        errno = 0;
        if (direct_ != nullptr) {
            FILE* f = direct_;
            // Forgotten before the close, since fclose ends the stream even when it fails; the
            // destructor, which runs once fail() throws, must not close it again.
            direct_ = nullptr;
            if (std::fclose(f) != 0) fail();
        } else if (!file_.place_and_close()) {
            fail();
        }
    }

  private:
    [[noreturn]] void fail() const {
        throw Merge_Error("cannot write " + name_ + ": " + std::strerror(errno != 0 ? errno : EIO));
    }

    std::string name_;
    Private_File file_;
    FILE* direct_ = nullptr;
};

// Where each line of the picture is: its band and the record's place there.
struct Line_Place {
    // Null means no band has claimed the line yet. The pointer is borrowed from the bands vector
    // in merge_bands, which outlives the table.
    const Band* band = nullptr;
    long offset = 0;
};

}  // namespace

void merge_bands(const std::string& out_name, const std::vector<std::string>& band_names) {
    if (band_names.empty()) throw Merge_Error("no bands to join");
    std::vector<std::unique_ptr<Band>> bands;
    for (const std::string& name : band_names) bands.push_back(open_band(name));

    const Band& first = *bands.front();
    // read_band refuses a height of zero or less, so the cast cannot wrap.
    std::vector<Line_Place> places(static_cast<size_t>(first.height));
    for (const auto& band : bands) {
        if (band->format != first.format)
            throw Merge_Error(band->name + " is a " + format_name(band->format) + " file, " +
                              first.name + " a " + format_name(first.format) + " file");
        if (band->width != first.width || band->height != first.height)
            throw Merge_Error(band->name + " is a band of a " + size_text(*band) + " picture, " +
                              first.name + " of a " + size_text(first) + " picture");
        // The index is in range because add_line held y below the band's height, which was just
        // found equal to the first band's.
        for (const auto& [y, offset] : band->lines) {
            Line_Place& place = places[static_cast<size_t>(y)];
            // Naming the same file twice also ends here, if it holds any line.
            if (place.band != nullptr)
                throw Merge_Error("line " + std::to_string(y) + " is in both " + place.band->name +
                                  " and " + band->name);
            place = {band.get(), offset};
        }
    }
    // A line no band holds means a band is missing: nothing is written.
    for (int y = 0; y < first.height; y++) {
        if (places[static_cast<size_t>(y)].band != nullptr) continue;
        int last = y;
        while (last + 1 < first.height && places[static_cast<size_t>(last + 1)].band == nullptr)
            last++;
        throw Merge_Error("no band holds " + lines_text(y, last) + " of the " +
                          std::to_string(first.height));
    }

    // Declared before picture, so it is destroyed after it and the stream outlasts its user.
    Merged_Output out(out_name);
    Merged_Picture picture(out.stream(), out_name, first);
    // One buffer serves all bands, since equal format and width mean equal record size.
    std::vector<uint8_t> record(first.record);
    for (int y = 0; y < first.height; y++) {
        const Line_Place& place = places[static_cast<size_t>(y)];
        read_record(*place.band, place.offset, record);
        picture.write_line(record);
    }
    // Buffered data and the PNG's end must be written before place() closes the stream. An
    // exception before that call means a temporary file is never renamed over the target.
    picture.finish();
    out.place();
}
