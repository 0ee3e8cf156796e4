#include "tools/band_merge.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

namespace {

enum class Format { DUMP, TARGA };

const char* format_name(Format f) { return f == Format::TARGA ? "Targa" : "dump"; }

constexpr size_t TARGA_HEADER = 18;
constexpr size_t DUMP_HEADER = 4;

// One band: where it came from and the bytes of each of its lines, by number.
struct Band {
    std::string name;
    Format format = Format::DUMP;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> header;              // as the band wrote it
    std::map<int, std::vector<uint8_t>> lines;  // dump: the whole record, Targa: the pixels
};

int get16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<int16_t>(static_cast<uint16_t>(b[at] | (b[at + 1] << 8)));
}

std::vector<uint8_t> read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) throw Merge_Error("cannot read " + name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void add_line(Band& band, int y, std::vector<uint8_t> bytes) {
    if (y < 0 || y >= band.height)
        throw Merge_Error(band.name + ": line " + std::to_string(y) + " lies outside the picture's " +
                          std::to_string(band.height) + " lines");
    if (!band.lines.emplace(y, std::move(bytes)).second)
        throw Merge_Error(band.name + ": line " + std::to_string(y) + " is in the band twice");
}

Band read_band(const std::string& name) {
    Band band;
    band.name = name;
    const std::vector<uint8_t> b = read_file(name);
    if (b.size() >= 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G')
        throw Merge_Error(name + ": a PNG picture; render bands as Targa (+t) or dump (+f) files");
    // A dump file's first two bytes are its width, never 0: 0 0 2 starts a Targa header.
    if (b.size() >= 3 && b[0] == 0 && b[1] == 0 && b[2] == 2) {
        band.format = Format::TARGA;
        if (b.size() < TARGA_HEADER || b[16] != 24 || b[17] != 0x20 || b[1] != 0)
            throw Merge_Error(name + ": not a Targa picture of this program (24 bits, top line first)");
        band.width = get16(b, 12);
        band.height = get16(b, 14);
        band.header.assign(b.begin(), b.begin() + TARGA_HEADER);
    } else {
        if (b.size() < DUMP_HEADER) throw Merge_Error(name + ": too short for a picture");
        band.width = get16(b, 0);
        band.height = get16(b, 2);
        band.header.assign(b.begin(), b.begin() + DUMP_HEADER);
    }
    if (band.width <= 0 || band.height <= 0)
        throw Merge_Error(name + ": a picture of " + std::to_string(band.width) + " by " +
                          std::to_string(band.height) + " pixels has no lines to join");

    const size_t pixels = static_cast<size_t>(band.width) * 3;
    const size_t start = band.format == Format::TARGA ? TARGA_HEADER : DUMP_HEADER;
    const size_t record = band.format == Format::TARGA ? pixels : pixels + 2;
    if ((b.size() - start) % record != 0)
        throw Merge_Error(name + ": ends inside a line (the band's run did not finish it)");
    const int first = band.format == Format::TARGA ? get16(b, 10) : 0;
    int k = 0;
    for (size_t at = start; at < b.size(); at += record, k++) {
        std::vector<uint8_t> bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
                                   b.begin() + static_cast<std::ptrdiff_t>(at + record));
        add_line(band, band.format == Format::TARGA ? first + k : get16(b, at), std::move(bytes));
    }
    return band;
}

std::string size_text(const Band& b) { return std::to_string(b.width) + "x" + std::to_string(b.height); }

std::string lines_text(int from, int to) {
    return from == to ? "line " + std::to_string(from)
                      : "lines " + std::to_string(from) + "-" + std::to_string(to);
}

}  // namespace

void merge_bands(const std::string& out_name, const std::vector<std::string>& band_names) {
    if (band_names.empty()) throw Merge_Error("no bands to join");
    std::vector<Band> bands;
    for (const std::string& name : band_names) bands.push_back(read_band(name));

    const Band& first = bands.front();
    std::map<int, const Band*> owner;
    for (const Band& band : bands) {
        if (band.format != first.format)
            throw Merge_Error(band.name + " is a " + format_name(band.format) + " file, " + first.name +
                              " a " + format_name(first.format) + " file");
        if (band.width != first.width || band.height != first.height)
            throw Merge_Error(band.name + " is a band of a " + size_text(band) + " picture, " + first.name +
                              " of a " + size_text(first) + " picture");
        for (const auto& [y, bytes] : band.lines) {
            auto [at, fresh] = owner.emplace(y, &band);
            if (!fresh)
                throw Merge_Error("line " + std::to_string(y) + " is in both " + at->second->name + " and " +
                                  band.name);
        }
    }
    // A line no band holds means a band is missing: nothing is written.
    for (int y = 0; y < first.height; y++) {
        if (owner.count(y)) continue;
        int last = y;
        while (last + 1 < first.height && !owner.count(last + 1)) last++;
        throw Merge_Error("no band holds " + lines_text(y, last) + " of the " + std::to_string(first.height));
    }

    // The header of a whole render: a Targa picture starts at line 0.
    std::vector<uint8_t> picture = first.header;
    if (first.format == Format::TARGA) picture[10] = picture[11] = 0;
    for (const auto& [y, band] : owner) {
        const std::vector<uint8_t>& bytes = band->lines.at(y);
        picture.insert(picture.end(), bytes.begin(), bytes.end());
    }
    // Written beside the target and renamed over it: a failed write leaves no half picture.
    const std::string temp = out_name + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
        out.close();
        if (!out) {
            std::remove(temp.c_str());
            throw Merge_Error("cannot write " + out_name);
        }
    }
    if (std::rename(temp.c_str(), out_name.c_str()) != 0) {
        std::remove(temp.c_str());
        throw Merge_Error("cannot write " + out_name);
    }
}
