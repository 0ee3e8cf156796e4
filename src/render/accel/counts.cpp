// The counts of the objects a walk did not test, by count kind.
#include <algorithm>

#include "render/accel/accel.h"

Accel::Kind_Counts Accel::sparse_counts(const Statistics& counts) {
    Accel::Kind_Counts sparse;
    for (int64_t Statistics::*c : STATISTICS_COUNTERS)
        if (counts.*c != 0) sparse.counts[sparse.size++] = Accel::Kind_Count{c, counts.*c};
    return sparse;
}

uint8_t Accel::kind_of_light(const Object* light, uint32_t end) const {
    // A scene's few lights are looked through one by one; many, by halves.
    if (light_places.size() <= 8) {
        for (const Light_Place& p : light_places)
            if (p.light == light) return p.index < end ? p.kind : NO_KIND;
        return NO_KIND;
    }
    auto at = std::lower_bound(
        light_places.begin(), light_places.end(), light,
        [](const Light_Place& p, const Object* l) { return std::less<>()(p.light, l); });
    return at != light_places.end() && at->light == light && at->index < end ? at->kind : NO_KIND;
}
