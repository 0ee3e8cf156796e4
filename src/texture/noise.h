#pragma once
// Lattice noise and its tables, filled once from a fixed seed, and the one
// random generator of a render.

#include <array>
#include <cstdint>

#include "core/vector.h"

struct Statistics;

struct Random {
    uint32_t state = 0;
    void seed(uint32_t s) { state = s; }
    int next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 32767u);
    }
};

struct Noise_Tables {
    std::array<int16_t, 4096> hash_table{};
    std::array<double, 267> lattice_values{};
    std::array<double, 1000> sine_table{};
    std::array<Vector, 10> wave_sources{};
    std::array<double, 10> wave_frequencies{};
};

// The published CRC-16/ARC table (reflected polynomial 0xA001).
extern const std::array<uint16_t, 256> crc16_table;

void noise_setup(Noise_Tables& tables, Random& random, Statistics& stats);
double Noise(double x, double y, double z, const Noise_Tables& tables, Statistics& stats);
void DNoise(Vector& result, double x, double y, double z, const Noise_Tables& tables,
            Statistics& stats);
double noise_turbulence(double x, double y, double z, const Noise_Tables& tables,
                        Statistics& stats);
void vector_turbulence(Vector& result, double x, double y, double z, const Noise_Tables& tables,
                       Statistics& stats);
double sine_wave(double x, const Noise_Tables& tables);
double triangle_wave(double x);
