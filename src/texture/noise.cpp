// STUB: replaced by the noise implementation.
#include "texture/noise.h"

#include "driver/statistics.h"

const std::array<uint16_t, 256> crc16_table{};

void noise_setup(Noise_Tables&, Random&, Statistics&) {}
double Noise(double, double, double, const Noise_Tables&, Statistics&) { return 0.0; }
void DNoise(Vector& result, double, double, double, const Noise_Tables&, Statistics&) { result = {}; }
double noise_turbulence(double, double, double, const Noise_Tables&, Statistics&) { return 0.0; }
void vector_turbulence(Vector& result, double, double, double, const Noise_Tables&, Statistics&) { result = {}; }
double sine_wave(double, const Noise_Tables&) { return 0.0; }
double triangle_wave(double) { return 0.0; }
