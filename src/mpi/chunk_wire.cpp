/*
 * Turns a traced chunk into one run of bytes and back, and turns exceptions into data that can be
 * thrown again elsewhere. encode_chunk appends the fields in a fixed order without tags, and
 * decode_chunk takes them through Reader in that same order, so a change to one side needs the
 * same change on the other. Variable parts are preceded by their count, which is checked against
 * the bytes left before anything is sized from it.
 */
#include "mpi/chunk_wire.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "core/error.h"

namespace {

// Both ends are the same program on the same kind of machine: plain
// objects travel as their bytes.
template <typename T>
void put(std::vector<char>& out, const T& value) {
    // Refuses types such as std::string, whose bytes hold pointers that mean nothing in another
    // process.
    static_assert(std::is_trivially_copyable_v<T>);
    const char* p = reinterpret_cast<const char*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

// The length goes first and no terminator follows: "abc" takes 4 + 3 = 7 bytes.
void put_text(std::vector<char>& out, const std::string& text) {
    put(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// Without an error the record ends after the kind byte; Reader::effects stops at the same place.
void put_effects(std::vector<char>& out, const Pixel_Effects& e) {
    put(out, e.counts);
    put_text(out, e.messages);
    put(out, e.error.kind);
    if (e.error.kind == Carried_Error::NONE) return;
    put(out, e.error.fatal_kind);
    put_text(out, e.error.message);
}

// Reads forward through bytes it does not own. at never passes bytes.size(), so the subtractions
// below cannot wrap round.
struct Reader {
    const std::vector<char>& bytes;
    size_t at = 0;

    void take(void* to, size_t n) {
        if (n > bytes.size() - at) throw std::runtime_error("a chunk of traced lines ends early");
        // An empty vector may give a null pointer, which memcpy must not be handed even for zero
        // bytes.
        if (n == 0) return;
        std::memcpy(to, bytes.data() + at, n);
        at += n;
    }
    template <typename T>
    T get() {
        T value;
        take(&value, sizeof(T));
        return value;
    }
    std::string text() {
        const uint32_t n = get<uint32_t>();
        // Checked before the string is made, so a damaged length cannot ask for up to 4 GiB.
        if (n > bytes.size() - at) throw std::runtime_error("a chunk of traced lines ends early");
        std::string s(bytes.data() + at, n);
        at += n;
        return s;
    }
    Pixel_Effects effects() {
        Pixel_Effects e;
        e.counts = get<Statistics>();
        e.messages = text();
        e.error.kind = get<Carried_Error::Kind>();
        if (e.error.kind == Carried_Error::NONE) return e;
        e.error.fatal_kind = get<uint8_t>();
        // rethrow casts this number to a Fatal_Kind, so one outside the enum is refused here.
        if (e.error.kind == Carried_Error::FATAL && e.error.fatal_kind >= FATAL_KIND_COUNT)
            throw std::runtime_error("a chunk of traced lines is damaged");
        e.error.message = text();
        return e;
    }
    // A count read from the bytes, refused when the rest cannot hold that many.
    uint32_t count(size_t each) {
        // each is the least number of bytes one element takes. Dividing avoids an overflowing
        // product: with 100 bytes left and each = 4, at most 25 elements are accepted.
        const uint32_t n = get<uint32_t>();
        if (n > (bytes.size() - at) / each)
            throw std::runtime_error("a chunk of traced lines is damaged");
        return n;
    }
};

}  // namespace

Carried_Error Carried_Error::current() {
    Carried_Error e;
    try {
        // Throws the current exception again so that the handlers below can sort it by type.
        // std::bad_alloc has to come before std::exception, its base, or it would be taken as
        // OTHER.
        throw;
    } catch (const Fatal_Error& r) {
        e.kind = FATAL;
        e.fatal_kind = static_cast<uint8_t>(r.kind);
        e.message = r.message;
    } catch (const std::bad_alloc&) {
        e.kind = OUT_OF_MEMORY;
    } catch (const std::exception& x) {
        e.kind = OTHER;
        e.message = x.what();
    } catch (...) {
        e.kind = OTHER;
        e.message = "unknown failure while tracing";
    }
    return e;
}

// An exception carried as OTHER comes back as std::runtime_error with the same text, its first
// type being lost. NONE would throw as well, so callers check kind first.
void Carried_Error::rethrow() const {
    switch (kind) {
        case FATAL:
            throw Fatal_Error(static_cast<Fatal_Kind>(fatal_kind), message);
        case OUT_OF_MEMORY:
            throw std::bad_alloc();
        default:
            throw std::runtime_error(message);
    }
}

std::vector<char> encode_chunk(const Traced_Chunk& chunk) {
    std::vector<char> out;
    // Only a size to reserve: too low a guess costs a reallocation, not correctness.
    size_t guess = 8;
    for (const Traced_Line& line : chunk.lines)
        guess += 16 + sizeof(Statistics) + line.colours.size() * sizeof(Colour) +
                 (line.marked.size() + line.samples.size()) * (sizeof(Statistics) + 48);
    out.reserve(guess);
    put(out, chunk.index);
    put(out, static_cast<uint32_t>(chunk.lines.size()));
    for (const Traced_Line& line : chunk.lines) {
        put(out, static_cast<uint32_t>(line.colours.size()));
        const char* colours = reinterpret_cast<const char*>(line.colours.data());
        out.insert(out.end(), colours, colours + line.colours.size() * sizeof(Colour));
        put(out, line.plain_counts);
        put(out, static_cast<uint32_t>(line.marked.size()));
        for (const Marked_Pixel& m : line.marked) {
            put(out, m.column);
            put_effects(out, m.effects);
        }
        put(out, static_cast<uint32_t>(line.samples.size()));
        // sample_columns and samples run in parallel, so both need an entry for every k.
        for (size_t k = 0; k < line.samples.size(); k++) {
            put(out, line.sample_columns[k]);
            put(out, line.samples[k].colour);
            put_effects(out, line.samples[k].effects);
        }
    }
    return out;
}

// Each failure leaves as a std::exception, which the receiving thread of rank 0 catches and treats
// as a lost rank.
Traced_Chunk decode_chunk(const std::vector<char>& bytes) {
    static_assert(std::is_trivially_copyable_v<Colour>);
    Reader r{bytes};
    Traced_Chunk chunk;
    chunk.index = r.get<int32_t>();
    const uint32_t lines = r.count(4);
    chunk.lines.resize(lines);
    for (Traced_Line& line : chunk.lines) {
        const uint32_t width = r.count(sizeof(Colour));
        line.colours.resize(width);
        r.take(line.colours.data(), width * sizeof(Colour));
        line.plain_counts = r.get<Statistics>();
        const uint32_t marked = r.count(4 + sizeof(Statistics));
        for (uint32_t k = 0; k < marked; k++) {
            Marked_Pixel m;
            m.column = r.get<int32_t>();
            // Columns must rise strictly, so 3 followed by 3 is refused. The loop walks this list
            // once from left to right and would stick at an entry it had already passed.
            if (m.column < 0 || static_cast<uint32_t>(m.column) >= width ||
                (!line.marked.empty() && m.column <= line.marked.back().column))
                throw std::runtime_error("a chunk of traced lines is damaged");
            m.effects = r.effects();
            line.marked.push_back(std::move(m));
        }
        const uint32_t samples = r.count(4 + sizeof(Colour) + sizeof(Statistics));
        for (uint32_t k = 0; k < samples; k++) {
            line.sample_columns.push_back(r.get<int32_t>());
            Traced_Pixel p;
            p.colour = r.get<Colour>();
            p.effects = r.effects();
            line.samples.push_back(std::move(p));
        }
    }
    // Bytes left over mean that the two sides disagree about the layout, even if every read
    // succeeded.
    if (r.at != bytes.size())
        throw std::runtime_error("a chunk of traced lines has bytes left over");
    return chunk;
}
