#pragma once
// What the patterns read and count while they shade a point: the noise
// tables, the counters and the stream their messages go to.

#include <cstdio>

#include "core/statistics.h"
#include "texture/noise.h"

struct Pattern_Context {
    const Noise_Tables& noise;
    Statistics& stats;
    FILE* messages;
};
