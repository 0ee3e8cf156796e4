#pragma once
// Which pixels the loop is likely to supersample, guessed from plain colours
// ahead of it, so that others (threads, ranks) can trace those first. The
// loop compares each pixel with its left neighbour and the pixel above, and
// supersamples both of a pair that differ by the threshold; it compares with
// colours some of which are supersampled already, so it may ask for pixels
// the guess missed (those it traces itself) and never ask for some guessed.

#include "core/colour.h"

// The loop's test: a and b differ enough to supersample both.
inline bool differ_by(const Colour& a, const Colour& b, double threshold) {
    return colour_distance(a, b) >= threshold;
}

// want(x), in order, for every pixel of line whose plain colour differs
// from a plain neighbour's: left, right, above and below (above and below
// are null where the lines at hand end).
template <typename Want>
void guess_supersamples(const Colour* line, const Colour* above, const Colour* below, int width,
                        double threshold, Want&& want) {
    for (int x = 0; x < width; x++)
        if ((x > 0 && differ_by(line[x - 1], line[x], threshold)) ||
            (x + 1 < width && differ_by(line[x], line[x + 1], threshold)) ||
            (above && differ_by(above[x], line[x], threshold)) ||
            (below && differ_by(line[x], below[x], threshold)))
            want(x);
}

// Pixel x of line, once supersampled to `sampled`, is compared with its right
// neighbour and the pixel below: where that differs, those are likely too
// (want_right(x + 1), want_below(x)).
template <typename Want_Right, typename Want_Below>
void follow_supersample(const Colour& sampled, int x, const Colour* line, const Colour* below,
                        int width, double threshold, Want_Right&& want_right,
                        Want_Below&& want_below) {
    if (x + 1 < width && differ_by(sampled, line[x + 1], threshold)) want_right(x + 1);
    if (below && differ_by(sampled, below[x], threshold)) want_below(x);
}
