// Lattice noise, its vector form, turbulence and the two periodic waves. The
// tables come from one fixed seed, so every textured picture is reproducible.
#include "texture/noise.h"

#include <bit>
#include <cmath>
#include <utility>

#include "core/statistics.h"

namespace {

constexpr std::array<uint16_t, 256> make_crc16_table() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; i++) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; bit++) crc = (crc & 1u) ? (crc >> 1) ^ 0xA001u : crc >> 1;
        table[i] = static_cast<uint16_t>(crc);
    }
    return table;
}

}  // namespace

constinit const std::array<uint16_t, 256> crc16_table = make_crc16_table();

namespace {

constexpr int HASH_SIZE = 4096;
constexpr int LATTICE_SIZE = 267;

uint16_t crc16(const uint8_t* bytes, int count) {
    uint16_t crc = 0;
    for (int i = 0; i < count; i++)
        crc = static_cast<uint16_t>((crc >> 8) ^ crc16_table[(bytes[i] ^ crc) & 255]);
    return crc;
}

// One axis of a lattice cell: the integer cell coordinate (of which only the
// low 12 bits ever count) and the offset of the point within it. Inside the
// int32 range this is the plain truncation; beyond it the cell is taken modulo
// 4096, which keeps the noise periodic; NaN and infinities fall on cell 0,
// offset 0, so the result stays finite.
struct Axis {
    int32_t cell;
    double offset;
};

__attribute__((always_inline)) inline Axis lattice_axis(double shifted) {
    if (shifted > -2147483648.0 && shifted < 2147483648.0) {
        int32_t cell = static_cast<int32_t>(shifted);
        return {cell, shifted - cell};
    }
    if (!std::isfinite(shifted)) return {0, 0.0};
    double whole = std::trunc(shifted);
    return {static_cast<int32_t>(std::fmod(whole, 4096.0)), shifted - whole};
}

struct Lattice {
    int32_t ix, iy, iz, ix1, iy1, iz1;
    double sx, sy, sz, mx, my, mz;
    // Offsets from the low corner (x' - ix) and from the high one (x' - ix1);
    // fx - 1.0 is exact, so it equals x' - ix1 to the last bit.
    double dx0, dy0, dz0, dx1, dy1, dz1;
};

inline int32_t plus_one(int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) + 1u); }

__attribute__((always_inline)) inline Lattice lattice_setup(double x, double y, double z) {
    Axis ax = lattice_axis(x + 10000.0);
    Axis ay = lattice_axis(y + 10000.0);
    Axis az = lattice_axis(z + 10000.0);
    Lattice l;
    l.ix = ax.cell;
    l.iy = ay.cell;
    l.iz = az.cell;
    l.ix1 = plus_one(l.ix);
    l.iy1 = plus_one(l.iy);
    l.iz1 = plus_one(l.iz);
    double fx = ax.offset, fy = ay.offset, fz = az.offset;
    l.sx = fx * fx * (3.0 - 2.0 * fx);
    l.mx = 1.0 - l.sx;
    l.sy = fy * fy * (3.0 - 2.0 * fy);
    l.my = 1.0 - l.sy;
    l.sz = fz * fz * (3.0 - 2.0 * fz);
    l.mz = 1.0 - l.sz;
    l.dx0 = fx;
    l.dy0 = fy;
    l.dz0 = fz;
    l.dx1 = fx - 1.0;
    l.dy1 = fy - 1.0;
    l.dz1 = fz - 1.0;
    return l;
}

// What the eight corners of a cell share: the hash of each (x, y) corner pair
// before z is folded in, the x-y weight products, the z weights and the
// offsets. Each corner's hash and weight are then those of hashing all three
// axes and multiplying (wx * wy) * wz corner by corner, with fewer lookups.
struct Cell {
    std::array<std::array<int, 2>, 2> hash_xy;
    std::array<int, 2> z_bits;
    std::array<std::array<double, 2>, 2> weight_xy;
    std::array<double, 2> weight_z, dx, dy, dz;
};

__attribute__((always_inline)) inline Cell cell_setup(const Noise_Tables& t, const Lattice& l) {
    Cell c;
    const std::array<int, 2> hx{t.hash_table[l.ix & 4095], t.hash_table[l.ix1 & 4095]};
    const std::array<int, 2> y_bits{l.iy & 4095, l.iy1 & 4095};
    const std::array<double, 2> wx{l.mx, l.sx}, wy{l.my, l.sy};
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 2; j++) {
            c.hash_xy[i][j] = t.hash_table[hx[i] ^ y_bits[j]];
            c.weight_xy[i][j] = wx[i] * wy[j];
        }
    c.z_bits = {l.iz & 4095, l.iz1 & 4095};
    c.weight_z = {l.mz, l.sz};
    c.dx = {l.dx0, l.dx1};
    c.dy = {l.dy0, l.dy1};
    c.dz = {l.dz0, l.dz1};
    return c;
}

// One corner: which side of the cell it is on along each axis.
struct Corner {
    int hx, hy, hz;
};

// The order in which each function visits the corners; the sums depend on it.
constexpr std::array<Corner, 8> NOISE_CORNERS{
    {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}};
constexpr std::array<Corner, 8> DNOISE_CORNERS{
    {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}, {0, 0, 1}}};

struct Corner_Terms {
    int h;
    double w, dx, dy, dz;
};

inline Corner_Terms corner_terms(const Noise_Tables& t, const Cell& cell, Corner c) {
    const int h = t.hash_table[cell.hash_xy[c.hx][c.hy] ^ cell.z_bits[c.hz]] & 255;
    return {h, cell.weight_xy[c.hx][c.hy] * cell.weight_z[c.hz], cell.dx[c.hx], cell.dy[c.hy],
            cell.dz[c.hz]};
}

inline double corner_value(const std::array<double, 267>& lv, int base, const Corner_Terms& k) {
    return k.w * (lv[base] * 0.5 + lv[base + 1] * k.dx + lv[base + 2] * k.dy + lv[base + 3] * k.dz);
}

}  // namespace

void noise_setup(Noise_Tables& tables, Random& random, Statistics& stats) {
    random.seed(0);

    for (int i = 0; i < HASH_SIZE; i++) tables.hash_table[i] = static_cast<int16_t>(i);
    for (int i = HASH_SIZE - 1; i >= 0; i--) {
        int j = random.next() % HASH_SIZE;
        std::swap(tables.hash_table[i], tables.hash_table[j]);
    }

    for (int i = 0; i < LATTICE_SIZE; i++) {
        double v = i * 0.12345;
        uint64_t bits = std::bit_cast<uint64_t>(v);
        std::array<uint8_t, 24> bytes{};
        for (int k = 0; k < 24; k++) bytes[k] = static_cast<uint8_t>(bits >> (8 * (k % 8)));
        uint16_t crc = crc16(bytes.data(), 24);
        tables.lattice_values[i] = crc * 3.0518043793392844e-05 - 1.0;
    }

    for (int i = 0; i < 1000; i++) tables.sine_table[i] = std::sin(i / 1000.0 * 6.28318530718);

    for (int i = 0; i < 10; i++) {
        Vector v;
        DNoise(v, i, 0.0, 0.0, tables, stats);
        double length = vector_length(v);
        tables.wave_sources[i] = {v.x / length, v.y / length, v.z / length};
        tables.wave_frequencies[i] = (random.next() & 32767) / 32767.0 + 0.01;
    }
}

double Noise(double x, double y, double z, const Noise_Tables& tables, Statistics& stats) {
    count(stats.noise_calls);
    const Cell cell = cell_setup(tables, lattice_setup(x, y, z));
    double sum = 0.0;
    for (Corner c : NOISE_CORNERS) {
        Corner_Terms k = corner_terms(tables, cell, c);
        sum += corner_value(tables.lattice_values, k.h, k);
    }
    sum = sum + 0.5;
    if (sum < 0.0) return 0.0;
    if (sum > 1.0) return 1.0;
    return sum;
}

void DNoise(Vector& result, double x, double y, double z, const Noise_Tables& tables,
            Statistics& stats) {
    count(stats.dnoise_calls);
    const Cell cell = cell_setup(tables, lattice_setup(x, y, z));
    Vector sum{0.0, 0.0, 0.0};
    for (Corner c : DNOISE_CORNERS) {
        Corner_Terms k = corner_terms(tables, cell, c);
        sum.x += corner_value(tables.lattice_values, k.h, k);
        sum.y += corner_value(tables.lattice_values, k.h + 4, k);
        sum.z += corner_value(tables.lattice_values, k.h + 8, k);
    }
    result = sum;
}

double noise_turbulence(double x, double y, double z, const Noise_Tables& tables,
                        Statistics& stats) {
    double sum = 0.0;
    // s is a power of two, so x / s is exactly x times the power 1 / s.
    for (double s = 1.0, scale = 1.0; s > 0.1; s *= 0.5, scale *= 2.0) {
        double n = Noise(x * scale, y * scale, z * scale, tables, stats);
        if (n < 0) n = -n;
        sum = sum + n * s;
    }
    return sum;
}

void vector_turbulence(Vector& result, double x, double y, double z, const Noise_Tables& tables,
                       Statistics& stats) {
    Vector sum{0.0, 0.0, 0.0};
    for (double s = 1.0, scale = 1.0; s > 0.01; s *= 0.5, scale *= 2.0) {
        Vector v;
        DNoise(v, x * scale, y * scale, z * scale, tables, stats);
        sum = vector_add(sum, vector_scale(v, s));
    }
    result = sum;
}

namespace {

// Index into one period of the sine table for a fraction in [0, 1); a NaN
// (from an infinite or NaN argument) reads entry 0.
int sine_index(double fraction) {
    double scaled = fraction * 1000;
    if (!(scaled >= 0.0 && scaled < 1000.0)) return 0;
    return static_cast<int>(scaled);
}

}  // namespace

double sine_wave(double x, const Noise_Tables& tables) {
    if (x >= 0) return tables.sine_table[sine_index(x - std::floor(x))];
    double f = -x - std::floor(-x);
    return -tables.sine_table[sine_index(f)];
}

double triangle_wave(double x) {
    double t = x >= 0 ? x - std::floor(x) : x + 1.0 + std::floor(-x);
    if (t < 0.5) return 2 * t;
    return 2 * (1.0 - t);
}
