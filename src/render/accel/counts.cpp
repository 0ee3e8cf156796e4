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

uint8_t Accel::kind_of_light(const Object* light, uint32_t end) const {
    auto at = std::lower_bound(
        light_places.begin(), light_places.end(), light,
        [](const Light_Place& p, const Object* l) { return std::less<>()(p.light, l); });
    return at != light_places.end() && at->light == light && at->index < end ? at->kind : NO_KIND;
}
