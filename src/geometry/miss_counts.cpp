/*
 * Works out what a missing ray adds to the counters, from one leaf test up to lists and bounded
 * records.
 */
#include "geometry/miss_counts.h"

#include "geometry/shape.h"

Miss_Counts miss_counts(const Record* record, double pad) {
    auto rule = record->methods->miss_counts;
    return rule != nullptr ? rule(record, pad) : Miss_Counts{};
}

Miss_Counts leaf_miss_counts(const Shape* shape, double pad, int64_t Statistics::*tests) {
    Miss_Counts m{true, surface_bounds(shape, pad), Statistics{}};
    m.counts.*tests = 1;
    return m;
}

void Miss_Sum::add(const Miss_Counts& member) {
    // One member without a promise leaves the whole list without one.
    total.fixed = total.fixed && member.fixed;
    total.box = box_hull(total.box, member.box);
    total.counts += member.counts;
}

Miss_Counts bounded_miss_counts(const Shape* bounding_shapes, const Miss_Counts& within,
                                double pad) {
    if (bounding_shapes == nullptr) return within;
    Miss_Counts first = miss_counts(bounding_shapes, pad);
    // The inside box joins because a ray starting inside passes the bound without meeting its
    // surface.
    first.box = box_hull(first.box, inside_bounds(bounding_shapes, pad));
    first.counts.bounds_tests += 1;
    return first;
}
