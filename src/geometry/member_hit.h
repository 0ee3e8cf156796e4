#pragma once
// A member's every_intersection as a composite or a CSG shape calls it, with
// a plain triangle's test inline: the same test, the same queue entry, the
// same answer, without the calls through the tables; and the nearest hit of
// a list of plain triangles without the queue.

#include <optional>

#include "core/intersection.h"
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

// The index of an object whose shape is a union, or of a composite, that
// may take the roads below: no bounding shapes, every member a plain
// triangle reached through the index. Null otherwise.
const Member_Index* plain_members_index(Scene_Object* object);

// The nearest hit of a composite or a union whose members are all plain
// triangles (all_plain_triangles), without a queue: what the queue's top
// would hold once every member reached had put its hit in, in list order.
// That is the least depth and, of equal depths, the hit put in first (an
// entry moves up the heap only past a greater depth, and a full queue
// overwrites its last slot, never the top): of equal depths, the least
// list place, so the members may be taken in any order. Empty, having done
// nothing, for a ray the index cannot vouch for.
inline std::optional<bool> nearest_plain_member(const Member_Index& index, Ray& ray,
                                                Intersection& result, Trace_Context& ctx) {
    bool found = false;
    double best_depth = 0.0;
    uint32_t best_place = 0;
    Shape* best = nullptr;
    auto test = [&](uint32_t place, Shape* triangle) {
        double depth = 0.0;
        if (!triangle_hit(ray, static_cast<Triangle*>(triangle), depth, ctx)) return;
        if (found && !(depth < best_depth || (depth == best_depth && place < best_place))) return;
        best_depth = depth;
        best_place = place;
        best = triangle;
        found = true;
    };
    if (!index.each_reached_unordered(ray, ctx.stats, test)) return std::nullopt;
    if (found) result = hit_at(best, ray, best_depth);
    return found;
}
