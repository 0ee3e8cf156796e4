// Interleaved bitmap pictures (a FORM of type ILBM), plain or hold-and-modify.
// The chunks are walked one after another; the BODY ends the reading.
#include <array>
#include <new>

#include "core/error.h"
#include "picture/image.h"
#include "picture/picture_input.h"
#include "picture/picture_readers.h"

namespace {

const char* const INVALID = "Invalid iff file\n";
constexpr uint32_t HAM_MODE = 0x800;

// Each part comes from one byte or from a HAM level of at most 255, so decode_body can narrow it
// to uint8_t without loss.
struct Rgb {
    uint16_t red = 0, green = 0, blue = 0;
};

// What the chunks before the BODY leave for decode_body. A chunk that never came leaves its
// defaults: with no header the size stays 0 by 0 and no pixel is decoded.
struct Ilbm_State {
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t planes = 0;
    bool compressed = false;
    bool ham = false;
    // The HAM colour carried from pixel to pixel; three of the four HAM codes change just one part
    // of it.
    Rgb held;
    std::vector<Rgb> colours;
};

uint8_t next_byte(Byte_Source& in) {
    uint8_t byte;
    if (!in.get(byte)) throw Fatal_Error(Fatal_Kind::FAILURE, INVALID);
    return byte;
}

// Big-endian, highest byte first: 00 00 01 02 gives 258.
uint32_t next_long(Byte_Source& in) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | next_byte(in);
    return value;
}

void skip(Byte_Source& in, uint64_t n) {
    if (!in.skip(n)) throw Fatal_Error(Fatal_Kind::FAILURE, INVALID);
}

// What a chunk holds past the fields read from it, and its pad byte.
void skip_rest(Byte_Source& in, uint32_t length, uint32_t used) {
    // Chunks are padded to an even size: length 5 with 3 bytes used skips 2 + 1 = 3. The
    // comparison keeps the unsigned difference from wrapping when more was read than the chunk
    // declares.
    skip(in, (length > used ? length - used : 0) + (length & 1));
}

uint16_t word_at(const std::array<uint8_t, 20>& bytes, size_t i) {
    return static_cast<uint16_t>((bytes[i] << 8) | bytes[i + 1]);
}

// Takes 20 bytes whatever length says. Size, plane count and compression are used, the other bytes
// ignored.
void read_bitmap_header(Byte_Source& in, uint32_t length, Image& image, Ilbm_State& state) {
    std::array<uint8_t, 20> header;
    if (!in.read(header)) throw Fatal_Error(Fatal_Kind::FAILURE, INVALID);
    state.width = word_at(header, 0);
    state.height = word_at(header, 2);
    state.planes = header[8];
    state.compressed = header[10] != 0;
    image.width = state.width;
    image.height = state.height;
    image.width_real = state.width;
    image.height_real = state.height;
    // The limit is on the product, so 255 x 257 = 65535 passes and 256 x 256 = 65536 is refused.
    // The cast comes first because two uint16_t values would multiply as int and could overflow.
    if (static_cast<size_t>(state.width) * state.height > static_cast<size_t>(IMAGE_MAX_PIXELS))
        throw Fatal_Error(Fatal_Kind::FAILURE, "\nBitmap File TOO BIG!!\n");
    skip_rest(in, length, 20);
}

void read_colour_map(Byte_Source& in, uint32_t length, Ilbm_State& state) {
    const size_t entries = length / 3;
    // Checked before the allocation, so a huge declared length cannot ask for more entries than
    // the bytes left can fill.
    if (entries * 3 > in.remaining()) throw Fatal_Error(Fatal_Kind::FAILURE, INVALID);
    try {
        state.colours.assign(entries, Rgb{});
    } catch (const std::bad_alloc&) {
        throw Fatal_Error(Fatal_Kind::FAILURE, "Cannot allocate memory for iff colour map\n");
    }
    for (Rgb& colour : state.colours) {
        colour.red = next_byte(in);
        colour.green = next_byte(in);
        colour.blue = next_byte(in);
    }
    // HAM pixels that change one part need a colour to start from: entry 0, or black for an empty
    // map.
    state.held = state.colours.empty() ? Rgb{} : state.colours[0];
    skip_rest(in, length, static_cast<uint32_t>(entries * 3));
}

// One plane's row: row.size() bytes as they stand, or unpacked from runs.
// Bytes of a run that would pass the end of the row are read and dropped.
void read_row(Byte_Source& in, bool compressed, std::vector<uint8_t>& row) {
    if (!compressed) {
        if (!in.read(row)) throw Fatal_Error(Fatal_Kind::FAILURE, INVALID);
        return;
    }
    size_t filled = 0;
    while (filled < row.size()) {
        const uint8_t b = next_byte(in);
        // A control byte up to 127 is followed by b + 1 literal bytes, so 2 means three. The value
        // 128 matches neither branch and is passed over.
        if (b <= 127) {
            for (int i = 0; i <= b; ++i) {
                const uint8_t value = next_byte(in);
                if (filled < row.size()) row[filled++] = value;
            }
        } else if (b >= 129) {
            // One byte repeated 257 - b times: 254 gives three copies, 129 gives 128. Its single
            // value is already read, so this loop may stop at the row's end, while the literal
            // loop must go on to stay in step with the input.
            const uint8_t value = next_byte(in);
            for (int i = 0; i < 257 - b && filled < row.size(); ++i) row[filled++] = value;
        }
    }
}

// An index past the map gives black instead of reading outside it.
Rgb colour_at(const Ilbm_State& state, uint32_t v) {
    return v < state.colours.size() ? state.colours[v] : Rgb{};
}

void decode_body(Byte_Source& in, Image& image, Ilbm_State& state) {
    // Rows are padded to whole 16-bit words: width 16 takes 2 bytes, width 17 takes 4.
    const size_t row_bytes = 2 * ((static_cast<size_t>(state.width) + 15) / 16);
    std::vector<std::vector<uint8_t>> rows;
    try {
        rows.assign(state.planes, std::vector<uint8_t>(row_bytes, 0));
    } catch (const std::bad_alloc&) {
        throw Fatal_Error(Fatal_Kind::FAILURE, "Cannot allocate memory for row bytes\n");
    }
    allocate_planes(image, static_cast<size_t>(state.width) * state.height,
                    "Cannot allocate memory for picture\n");
    if (row_bytes == 0) return;  // no pixels and no bytes to read, however many lines

    for (size_t j = 0; j < state.height; ++j) {
        for (std::vector<uint8_t>& row : rows) read_row(in, state.compressed, row);
        const size_t start = (state.height - 1 - j) * state.width;
        for (size_t l = 0; l < state.width; ++l) {
            // The first plane gives the lowest bit; planes past 32 add nothing.
            uint32_t v = 0;
            // The leftmost pixel is in a byte's highest bit: pixel 10 comes from byte 1, shifted
            // down by 5.
            for (size_t p = 0; p < rows.size() && p < 32; ++p)
                v |= static_cast<uint32_t>((rows[p][l / 8] >> (7 - l % 8)) & 1) << p;
            Rgb colour;
            if (!state.ham) {
                colour = colour_at(state, v);
            } else {
                // Spreads four bits over the full byte range, as 15 * 17 = 255. For v = 42, v / 16
                // = 2 selects red and 42 % 16 = 10 sets it to 170.
                const uint16_t level = static_cast<uint16_t>((v % 16) * 17);
                switch (v / 16) {
                    case 0:
                        state.held = colour_at(state, v);
                        break;
                    case 1:
                        state.held.blue = level;
                        break;
                    case 2:
                        state.held.red = level;
                        break;
                    case 3:
                        state.held.green = level;
                        break;
                    default:
                        continue;  // no HAM meaning: the pixel stays as it is
                }
                colour = state.held;
            }
            image.red_plane[start + l] = static_cast<uint8_t>(colour.red);
            image.green_plane[start + l] = static_cast<uint8_t>(colour.green);
            image.blue_plane[start + l] = static_cast<uint8_t>(colour.blue);
        }
    }
}

}  // namespace

void read_iff_picture(Image& image, std::span<const uint8_t> bytes, const std::string&) {
    Byte_Source in(bytes);
    Ilbm_State state;
    for (;;) {
        std::array<uint8_t, 4> id;
        // Running out of bytes before a BODY ends here as an invalid file.
        if (!in.read(id)) throw Fatal_Error(Fatal_Kind::FAILURE, INVALID);
        const std::string name(id.begin(), id.end());
        const uint32_t length = next_long(in);
        // Only the type is read and the FORM's length is not used, so the chunks inside it are met
        // by this same loop.
        if (name == "FORM") {
            std::array<uint8_t, 4> type;
            if (!in.read(type) || std::string(type.begin(), type.end()) != "ILBM")
                throw Fatal_Error(Fatal_Kind::FAILURE, INVALID);
        } else if (name == "BMHD") {
            read_bitmap_header(in, length, image, state);
        } else if (name == "CMAP") {
            read_colour_map(in, length, state);
        } else if (name == "CAMG") {
            state.ham = (next_long(in) & HAM_MODE) != 0;
            skip_rest(in, length, 4);
        } else if (name == "BODY") {
            decode_body(in, image, state);
            return;
        } else {
            skip_rest(in, length, 0);
        }
    }
}

void read_iff_picture(Image& image, const std::string& file_name) {
    std::optional<std::vector<uint8_t>> bytes = read_picture_file(file_name, IFF_FILE_MOST);
    if (!bytes)
        throw Fatal_Error(Fatal_Kind::FAILURE,
                          format_message("Cannot open IFF file %s\n", file_name.c_str()));
    read_iff_picture(image, *bytes, file_name);
}
