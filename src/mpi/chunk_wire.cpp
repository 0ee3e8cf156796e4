#include "mpi/chunk_wire.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "driver/run_exit.h"

namespace {

// Both ends are the same program on the same kind of machine: plain
// objects travel as their bytes.
template <typename T>
void put(std::vector<char>& out, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    const char* p = reinterpret_cast<const char*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

void put_text(std::vector<char>& out, const std::string& text) {
    put(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

void put_pixel(std::vector<char>& out, const Traced_Pixel& p) {
    put(out, p.colour);
    put(out, p.counts);
    put_text(out, p.messages);
    put(out, p.error.kind);
    if (p.error.kind == Carried_Error::NONE) return;
    put(out, p.error.status);
    put(out, p.error.stream);
    put(out, p.error.close_all);
    put_text(out, p.error.message);
}

struct Reader {
    const std::vector<char>& bytes;
    size_t at = 0;

    void take(void* to, size_t n) {
        if (n > bytes.size() - at) throw std::runtime_error("a chunk of traced lines ends early");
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
        if (n > bytes.size() - at) throw std::runtime_error("a chunk of traced lines ends early");
        std::string s(bytes.data() + at, n);
        at += n;
        return s;
    }
    Traced_Pixel pixel() {
        Traced_Pixel p;
        p.colour = get<Colour>();
        p.counts = get<Statistics>();
        p.messages = text();
        p.error.kind = get<Carried_Error::Kind>();
        if (p.error.kind == Carried_Error::NONE) return p;
        p.error.status = get<int32_t>();
        p.error.stream = get<uint8_t>();
        p.error.close_all = get<uint8_t>();
        p.error.message = text();
        return p;
    }
};

}  // namespace

Carried_Error Carried_Error::current() {
    Carried_Error e;
    try {
        throw;
    } catch (const Run_Exit& r) {
        e.kind = RUN_EXIT;
        e.status = r.status;
        e.message = r.message;
        e.stream = static_cast<uint8_t>(r.stream);
        e.close_all = r.close_all ? 1 : 0;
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

void Carried_Error::rethrow() const {
    switch (kind) {
        case RUN_EXIT:
            throw Run_Exit(status, message, stream == Run_Exit::STDERR ? Run_Exit::STDERR : Run_Exit::STDOUT,
                           close_all != 0);
        case OUT_OF_MEMORY: throw std::bad_alloc();
        default: throw std::runtime_error(message);
    }
}

std::vector<char> encode_chunk(const Traced_Chunk& chunk) {
    std::vector<char> out;
    put(out, chunk.index);
    put(out, static_cast<uint32_t>(chunk.lines.size()));
    for (const Traced_Line& line : chunk.lines) {
        put(out, static_cast<uint32_t>(line.pixels.size()));
        for (const Traced_Pixel& p : line.pixels) put_pixel(out, p);
        put(out, static_cast<uint32_t>(line.samples.size()));
        for (size_t k = 0; k < line.samples.size(); k++) {
            put(out, line.sample_columns[k]);
            put_pixel(out, line.samples[k]);
        }
    }
    return out;
}

Traced_Chunk decode_chunk(const std::vector<char>& bytes) {
    Reader r{bytes};
    Traced_Chunk chunk;
    chunk.index = r.get<int32_t>();
    const uint32_t lines = r.get<uint32_t>();
    for (uint32_t l = 0; l < lines; l++) {
        Traced_Line line;
        const uint32_t width = r.get<uint32_t>();
        if (width > bytes.size()) throw std::runtime_error("a chunk of traced lines is damaged");
        line.pixels.reserve(width);
        for (uint32_t x = 0; x < width; x++) line.pixels.push_back(r.pixel());
        const uint32_t samples = r.get<uint32_t>();
        if (samples > width) throw std::runtime_error("a chunk of traced lines is damaged");
        for (uint32_t k = 0; k < samples; k++) {
            line.sample_columns.push_back(r.get<int32_t>());
            line.samples.push_back(r.pixel());
        }
        chunk.lines.push_back(std::move(line));
    }
    if (r.at != bytes.size()) throw std::runtime_error("a chunk of traced lines has bytes left over");
    return chunk;
}
