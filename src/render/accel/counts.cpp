// The counts of the objects a walk did not test, by count kind.
#include <algorithm>

#include "render/accel/accel.h"

namespace {

constexpr int64_t Statistics::*COUNTERS[] = {
    &Statistics::rays,
    &Statistics::pixels,
    &Statistics::pixels_supersampled,
    &Statistics::sphere_tests,
    &Statistics::sphere_hits,
    &Statistics::plane_tests,
    &Statistics::plane_hits,
    &Statistics::triangle_tests,
    &Statistics::triangle_hits,
    &Statistics::quadric_tests,
    &Statistics::quadric_hits,
    &Statistics::bounds_tests,
    &Statistics::bounds_hits,
    &Statistics::noise_calls,
    &Statistics::dnoise_calls,
    &Statistics::shadow_ray_tests,
    &Statistics::blocking_objects,
    &Statistics::reflected_rays,
    &Statistics::refracted_rays,
    &Statistics::transmitted_rays,
};
static_assert(sizeof(Statistics) == sizeof(COUNTERS) / sizeof(COUNTERS[0]) * sizeof(int64_t),
              "every counter is added");

}  // namespace

Accel::Kind_Counts Accel::sparse_counts(const Statistics& counts) {
    Accel::Kind_Counts sparse;
    for (int64_t Statistics::*c : COUNTERS)
        if (counts.*c != 0) sparse.counts[sparse.size++] = Accel::Kind_Count{c, counts.*c};
    return sparse;
}

void Accel::add_untested(Statistics& stats, uint32_t end, const Tally& tested,
                         const Object* light) const {
    const size_t kinds = kind_counts.size();
    if (kinds == 0) return;
    Tally untested{};
    const uint32_t* before = end >= object_count ? kind_total.data() : &kind_before[end * kinds];
    for (size_t k = 0; k < kinds; ++k) untested[k] = before[k] - tested[k];
    if (light != nullptr && !light_places.empty()) {
        // The light's own object is passed over, not tested.
        auto at = std::lower_bound(
            light_places.begin(), light_places.end(), light,
            [](const Light_Place& p, const Object* l) { return std::less<>()(p.light, l); });
        if (at != light_places.end() && at->light == light && at->kind != NO_KIND &&
            at->index < end)
            --untested[at->kind];
    }
    for (size_t k = 0; k < kinds; ++k) {
        if (untested[k] == 0) continue;
        const Kind_Counts& add = kind_sparse[k];
        for (size_t i = 0; i < add.size; ++i)
            count_many(stats.*add.counts[i].counter, add.counts[i].n * untested[k]);
    }
}

void Accel::count_known(Statistics& stats, const Candidate& c) {
    switch (c.road) {
        case Fast_Road::SPHERE:
            count(stats.sphere_tests);
            count_many(stats.sphere_hits, c.hits);
            break;
        case Fast_Road::PLANE:
            count(stats.plane_tests);
            count_many(stats.plane_hits, c.hits);
            break;
        case Fast_Road::TRIANGLE:
            count(stats.triangle_tests);
            count_many(stats.triangle_hits, c.hits);
            break;
        case Fast_Road::NONE:
            break;
    }
    if (c.known == Candidate::STOPS) count(stats.blocking_objects);
}
