// Every kind's table: each slot filled, or empty where the kind has nothing
// to give and every caller of that slot checks for it first.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/record_store.h"
#include "geometry/csg.h"
#include "geometry/object.h"
#include "geometry/plane.h"
#include "geometry/quadric.h"
#include "geometry/shape.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"
#include "geometry/view_point.h"

namespace {

// Lists the function slots under their field names so the tests can walk a table in a loop and say
// which slot failed. The slots have different signatures, so each address is cast to const void*;
// the tests only compare it with null and never call through it. The fast_road field is not a
// function and is compared separately. A slot left out of this list is not checked at all, so a
// new one in Shape_Methods has to be added here too.
std::vector<std::pair<std::string, const void*>> slots_of(const Shape_Methods& m) {
    return {{"nearest_intersection", (const void*)m.nearest_intersection},
            {"every_intersection", (const void*)m.every_intersection},
            {"inside", (const void*)m.inside},
            {"normal", (const void*)m.normal},
            {"copy", (const void*)m.copy},
            {"translate", (const void*)m.translate},
            {"rotate", (const void*)m.rotate},
            {"scale", (const void*)m.scale},
            {"invert", (const void*)m.invert},
            {"surface_bounds", (const void*)m.surface_bounds},
            {"inside_bounds", (const void*)m.inside_bounds},
            {"extent", (const void*)m.extent},
            {"magnitude", (const void*)m.magnitude},
            {"queue_depth", (const void*)m.queue_depth},
            {"prepare", (const void*)m.prepare},
            {"draws_randomness", (const void*)m.draws_randomness},
            {"miss_counts", (const void*)m.miss_counts}};
}

// The slots every caller checks: an empty one means no box (everything), no
// magnitude, no queue, nothing to prepare, no random draws.
const std::set<std::string> OPTIONAL_SLOTS = {"surface_bounds",   "inside_bounds", "extent",
                                              "magnitude",        "queue_depth",   "prepare",
                                              "draws_randomness", "miss_counts"};

// The expected state of one kind's table. A slot named in empty must be null and any other slot
// must be filled, so the names have to be spelled exactly as slots_of spells them: a misspelled
// entry matches nothing, and the slot it was meant for is then expected to be filled.
struct Kind_Table {
    const char* name;
    const Shape_Methods* methods;
    std::set<std::string> empty;
    Fast_Road road;
};

// Shared by the sphere, the plane and both triangles. The quadric has the same gaps plus
// magnitude, so it spells out its own set.
const std::set<std::string> LEAF_EMPTY = {"extent", "queue_depth", "draws_randomness"};
// A CSG shape fills queue_depth, which the leaf shapes leave empty, but has no normal.
const std::set<std::string> CSG_EMPTY = {"normal", "extent", "draws_randomness"};
// Objects and composites fill extent, queue_depth and draws_randomness, and have neither of the
// two bounds slots nor a normal.
const std::set<std::string> OBJECT_EMPTY = {"normal", "surface_bounds", "inside_bounds"};

// The rows copy the sets above during static initialisation, which runs in order of definition
// within a source file. The sets therefore have to stay above this table. The smooth triangle
// shares the TRIANGLE road with the flat one.
const std::vector<Kind_Table> KINDS = {
    {"sphere", &sphere_methods, LEAF_EMPTY, Fast_Road::SPHERE},
    {"plane", &plane_methods, LEAF_EMPTY, Fast_Road::PLANE},
    {"triangle", &triangle_methods, LEAF_EMPTY, Fast_Road::TRIANGLE},
    {"smooth triangle", &smooth_triangle_methods, LEAF_EMPTY, Fast_Road::TRIANGLE},
    {"quadric",
     &quadric_methods,
     {"extent", "magnitude", "queue_depth", "draws_randomness"},
     Fast_Road::NONE},
    {"union", &csg_union_methods, CSG_EMPTY, Fast_Road::NONE},
    {"intersection", &csg_intersection_methods, CSG_EMPTY, Fast_Road::NONE},
    {"object", &object_methods, OBJECT_EMPTY, Fast_Road::NONE},
    {"composite", &composite_methods, OBJECT_EMPTY, Fast_Road::NONE},
    {"view point",
     &view_point_methods,
     {"nearest_intersection", "every_intersection", "inside", "normal", "invert", "surface_bounds",
      "inside_bounds", "extent", "magnitude", "queue_depth", "prepare", "draws_randomness",
      "miss_counts"},
     Fast_Road::NONE},
};

TEST(ShapeTable, EverySlotIsFilledOrLeftEmptyOnPurpose) {
    for (const Kind_Table& kind : KINDS) {
        SCOPED_TRACE(kind.name);
        for (const auto& [slot, address] : slots_of(*kind.methods)) {
            SCOPED_TRACE(slot);
            // Fails in both directions: for a null slot that is not listed and for a filled slot
            // that is. For the sphere, extent is null and listed, so both sides are true; inside
            // is filled and unlisted, so both are false.
            EXPECT_EQ(address == nullptr, kind.empty.count(slot) == 1);
        }
        EXPECT_EQ(kind.methods->fast_road, kind.road);
    }
}

// What may be hit or put in a scene's lists leaves empty only the slots its
// callers check, and the normal when it reports no hit of its own (only leaf
// shapes do); the view point is only moved and copied.
TEST(ShapeTable, ShapesAndObjectsLeaveEmptyOnlyCheckedSlots) {
    for (const Kind_Table& kind : KINDS) {
        // The view point leaves nearest_intersection, inside and other unchecked slots empty, so
        // it would fail the rule below.
        if (kind.methods == &view_point_methods) continue;
        SCOPED_TRACE(kind.name);
        for (const std::string& slot : kind.empty)
            EXPECT_TRUE(OPTIONAL_SLOTS.count(slot) == 1 || slot == "normal") << slot;
    }
}

TEST(ShapeTable, ConstructorsSetTheirTableAndKind) {
    Record_Store arena;
    const std::vector<std::pair<Record*, const Shape_Methods*>> made = {
        {new_sphere(arena), &sphere_methods},
        {new_plane(arena), &plane_methods},
        {new_triangle(arena), &triangle_methods},
        {new_smooth_triangle(arena), &smooth_triangle_methods},
        {new_quadric(arena), &quadric_methods},
        {new_csg_union(arena), &csg_union_methods},
        {new_csg_intersection(arena), &csg_intersection_methods},
        {new_object(arena, nullptr), &object_methods},
        {new_composite(arena), &composite_methods},
        {new_view_point(arena), &view_point_methods},
    };
    // Runs parallel to the list above: entry i is the kind of record i, so the two lists must keep
    // the same order.
    const std::vector<int16_t> kinds = {SPHERE_KIND,           PLANE_KIND,   TRIANGLE_KIND,
                                        SMOOTH_TRIANGLE_KIND,  QUADRIC_KIND, CSG_UNION_KIND,
                                        CSG_INTERSECTION_KIND, OBJECT_KIND,  COMPOSITE_KIND,
                                        VIEW_POINT_KIND};
    for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(made[i].first->methods, made[i].second) << i;
        EXPECT_EQ(made[i].first->kind, kinds[i]) << i;
        // The record carries its own road beside the table pointer, and the two must agree.
        EXPECT_EQ(made[i].first->road, made[i].second->fast_road) << i;
    }
    // Inverting a CSG shape exchanges the two tables.
    Record* csg = made[5].first;
    // Record 5 is the union, so this index depends on the order of the list. The call changes the
    // record's table and kind in place, which is why it comes after the loop that checks them.
    csg->methods->invert(csg);
    EXPECT_EQ(csg->methods, &csg_intersection_methods);
    EXPECT_EQ(csg->kind, CSG_INTERSECTION_KIND);
}

}  // namespace
