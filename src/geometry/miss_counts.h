#pragma once
// What the ray tests of a record add to the counters for a ray that never
// comes near it. A walk that keeps such a ray away from a record adds these
// counts without running the tests, so the statistics stay those of testing
// every record.

#include <cstdint>

#include "core/statistics.h"
#include "geometry/bounds.h"

struct Record;
struct Shape;

struct Miss_Counts {
    // False when no box can promise the counts: the record must be tested.
    bool fixed = false;
    // A ray that starts outside the box and does not meet it ahead adds
    // exactly counts. Empty when nothing ever adds more; it may be infinite
    // along some axes, when the promise only helps rays the box misses.
    Box box;
    Statistics counts;
};

// The record's own rule; a kind without one is never fixed.
Miss_Counts miss_counts(const Record* record, double pad);

// A leaf shape counts one test of its kind, and a hit only where its
// surface is.
Miss_Counts leaf_miss_counts(const Shape* shape, double pad, int64_t Statistics::*tests);

// A list every member of which is tested: the hull of their boxes and the
// sum of their counts.
struct Miss_Sum {
    Miss_Counts total{true, Box{}, Statistics{}};
    void add(const Miss_Counts& member);
};

// A record behind bounding shapes: only the first is tested (bounds_tests
// and its own test) for a ray that neither meets it nor starts inside it.
// within: the rule of what the bounds hold.
Miss_Counts bounded_miss_counts(const Shape* bounding_shapes, const Miss_Counts& within,
                                double pad);
