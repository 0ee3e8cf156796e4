#pragma once
// A member's every_intersection as a composite or a CSG shape calls it, with
// a plain triangle's test inline: the same test, the same queue entry, the
// same answer, without the calls through the tables.

#include "geometry/member_index.h"
#include "geometry/object.h"
#include "geometry/prioq.h"
#include "geometry/shape.h"
#include "geometry/trace_context.h"
#include "geometry/triangle_hit.h"

// triangle: the member's plain triangle from Member_Index, or null. A shape
// answers whether it hit; an object, whether the queue holds anything.
template <Member_Index::Members KIND>
__attribute__((always_inline)) inline bool member_every_intersection(Record* member,
                                                                     Shape* triangle, Ray& ray,
                                                                     Prioq& queue,
                                                                     Trace_Context& ctx) {
    if (triangle == nullptr) return member->methods->every_intersection(member, ray, queue, ctx);
    double depth = 0.0;
    if (triangle_hit(ray, static_cast<Triangle*>(triangle), depth, ctx)) {
        prioq_insert(queue, hit_at(triangle, ray, depth));
        return true;
    }
    if constexpr (KIND == Member_Index::Members::OBJECTS) return !prioq_empty(queue);
    return false;
}
