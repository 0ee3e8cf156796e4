// A plain triangle object in one record answers every question as the
// Object and triangle it stands for: after the same moves, copies and
// inversions, the same triangle bit for bit, the same hits, normals,
// counters, boxes and counts.
#include "geometry/triangle_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "geometry/bounds.h"
#include "geometry/miss_counts.h"
#include "support/test_context.h"
#include "texture/texture.h"

namespace {

// One operation applied to both forms of the triangle. The vector is read for TRANSLATE, ROTATE
// and SCALE; INVERT and COPY ignore it.
struct Step {
    enum Kind { TRANSLATE, ROTATE, SCALE, INVERT, COPY } kind;
    Vector v{};
};

struct Case {
    const char* name;
    bool smooth;
    std::vector<Step> steps;
};

// GoogleTest finds this by overload and prints the case name in place of the raw bytes of the
// struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Compares the stored bytes, which is stricter than ==: 0.0 and -0.0 differ, while a NaN matches a
// NaN of the same bits.
bool same_bits(const Vector& a, const Vector& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The record pointer is taken by reference because COPY replaces it. Later steps then act on the
// copy, and the caller ends up holding the last one made.
void apply(Record*& r, const Step& s, Record_Store& arena) {
    switch (s.kind) {
        case Step::TRANSLATE:
            r->methods->translate(r, s.v);
            break;
        case Step::ROTATE:
            r->methods->rotate(r, s.v);
            break;
        case Step::SCALE:
            r->methods->scale(r, s.v);
            break;
        case Step::INVERT:
            r->methods->invert(r);
            break;
        case Step::COPY:
            r = r->methods->copy(r, arena);
            break;
    }
}

// Parent and next_shape are left out, since the two triangles belong to different objects; the
// caller checks those links for the compact one. Both records must have been prepared for the same
// view point, or vp_normal_dot_origin would differ.
void expect_same_triangle(const Triangle& a, const Triangle& b, bool smooth) {
    EXPECT_EQ(a.methods, b.methods);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_TRUE(same_bits(a.normal_vector, b.normal_vector));
    EXPECT_TRUE(same_bits(a.distance, b.distance));
    EXPECT_TRUE(same_bits(a.vp_normal_dot_origin, b.vp_normal_dot_origin));
    EXPECT_EQ(a.triangle_flags, b.triangle_flags);
    EXPECT_EQ(a.u_axis, b.u_axis);
    EXPECT_EQ(a.v_axis, b.v_axis);
    EXPECT_TRUE(same_bits(a.vertex_1, b.vertex_1));
    EXPECT_TRUE(same_bits(a.vertex_2, b.vertex_2));
    EXPECT_TRUE(same_bits(a.vertex_3, b.vertex_3));
    // The casts below are valid only if both records really are smooth triangles, so the flag has
    // to match how they were made.
    if (!smooth) return;
    const auto& sa = static_cast<const Smooth_Triangle&>(a);
    const auto& sb = static_cast<const Smooth_Triangle&>(b);
    EXPECT_TRUE(same_bits(sa.normal_1, sb.normal_1));
    EXPECT_TRUE(same_bits(sa.normal_2_delta, sb.normal_2_delta));
    EXPECT_TRUE(same_bits(sa.normal_3_delta, sb.normal_3_delta));
    EXPECT_TRUE(same_bits(sa.perp, sb.perp));
    EXPECT_TRUE(same_bits(sa.base_delta, sb.base_delta));
}

class TriangleObject : public testing::TestWithParam<Case> {};

TEST_P(TriangleObject, AnswersAsTheObjectItStandsFor) {
    const Case& c = GetParam();
    Test_Context g;
    Record_Store& arena = g.scene.arena;
    Texture* texture = arena.make<Texture>();
    Object* object = new_object(arena, texture);
    object->colour = {0.6, 0.8, 0.4, 0.0};
    Triangle* t = c.smooth ? new_smooth_triangle(arena) : new_triangle(arena);
    t->vertex_1 = {-1.0, -0.5, 2.0};
    t->vertex_2 = {1.5, -0.25, 2.5};
    t->vertex_3 = {0.25, 1.0, 1.75};
    if (c.smooth)
        set_vertex_normals(static_cast<Smooth_Triangle*>(t), {0.1, 0.2, -1.0}, {-0.2, 0.1, -1.0},
                           {0.0, -0.3, -1.0});
    // Derives the plane and the flags from the corners, which must happen before the compact
    // record is built from this triangle.
    ASSERT_EQ(compute_triangle(t), 1);
    // The object and the triangle are linked both ways: the object reaches its shape through one
    // pointer, and a hit names its object through the other.
    object->shape = t;
    t->parent = object;
    ASSERT_TRUE(fits_triangle_object(object));

    // Passed by reference and null at first, so the call has to supply an Object holding the
    // texture and colour. The second call passes that same Object in and must leave the pointer
    // unchanged, which shows that triangles of equal look share one.
    Object* look = nullptr;
    Record* compact = new_triangle_object(arena, *object, *t, look);
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(look->texture, texture);
    EXPECT_TRUE(std::memcmp(&look->colour, &object->colour, sizeof(Colour)) == 0);
    // A second of the same look shares it.
    Object* same = look;
    new_triangle_object(arena, *object, *t, same);
    EXPECT_EQ(same, look);

    Record* plain = object;
    for (const Step& s : c.steps) {
        // Both forms take the same steps in the same order, because even a different order of
        // rounding would break the bitwise comparison.
        apply(plain, s, arena);
        apply(compact, s, arena);
    }
    const Vector view{0.25, 0.5, -6.0};
    // Preparation follows the steps because the prepared values depend on the final position of
    // the triangle as well as on the view point.
    prepare_record(plain, view);
    prepare_record(compact, view);
    auto* plain_object = static_cast<Object*>(plain);
    Shape* compact_shape = plain_shape(static_cast<Scene_Object*>(compact));
    ASSERT_NE(compact_shape, nullptr);
    // Holds after COPY steps too: the copied record's triangle still points at the shared look.
    EXPECT_EQ(compact_shape->parent, look);
    EXPECT_EQ(compact_shape->next_shape, nullptr);
    expect_same_triangle(*static_cast<Triangle*>(plain_object->shape),
                         *static_cast<Triangle*>(compact_shape), c.smooth);

    // Runs once with no padding and once with a small one, so the boxes must agree in how they are
    // widened too.
    for (double pad : {0.0, 1e-5}) {
        const Object_Extent a = object_extent(plain_object, pad);
        const Object_Extent b = object_extent(static_cast<Scene_Object*>(compact), pad);
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(a.depth_bound, b.depth_bound);
        EXPECT_TRUE(same_bits(a.box.lo, b.box.lo) && same_bits(a.box.hi, b.box.hi));
        const Miss_Counts ma = miss_counts(plain, pad), mb = miss_counts(compact, pad);
        EXPECT_EQ(ma.fixed, mb.fixed);
        EXPECT_TRUE(ma.counts == mb.counts);
        EXPECT_TRUE(same_bits(ma.box.lo, mb.box.lo) && same_bits(ma.box.hi, mb.box.hi));
    }
    EXPECT_TRUE(same_bits(record_magnitude(plain), record_magnitude(compact)));
    EXPECT_EQ(record_queue_depth(plain), record_queue_depth(compact));
    EXPECT_EQ(record_draws_randomness(plain), record_draws_randomness(compact));

    // A fan of rays from the view point and from behind the plane, each
    // road on fresh counters.
    int hits = 0;
    // Aims 13 by 13 rays from each of two origins at the plane z = 2, with x from -2.4 to 2.4 and
    // y from -1.8 to 1.8. That is wider than the unmoved triangle, so the fan has misses as well
    // as hits.
    for (int i = -6; i <= 6; ++i)
        for (int j = -6; j <= 6; ++j)
            for (const Vector& from : {view, Vector{-0.5, 0.25, 8.0}}) {
                const Vector towards{0.4 * i, 0.3 * j, 2.0};
                Ray ray = make_ray(from, vector_normalize(vector_sub(towards, from)));
                // The values prepared above hold for the view point alone. Rays from there are
                // marked as primary so that they use them; for the other origin the pointer is
                // null and the test works from the ray itself. The pointer is set anew for each
                // ray, as the previous one no longer exists.
                g.ctx.primary_ray = same_bits(from, view) ? &ray : nullptr;
                g.stats = Statistics{};
                bool plain_returned = false, compact_returned = false;
                const std::vector<Intersection> a = g.hits(plain, ray, &plain_returned);
                const Statistics plain_stats = g.stats;
                // Cleared again so that the second road's counts can be compared directly with the
                // saved ones.
                g.stats = Statistics{};
                const std::vector<Intersection> b = g.hits(compact, ray, &compact_returned);
                EXPECT_TRUE(plain_stats == g.stats);
                EXPECT_EQ(plain_returned, compact_returned);
                // Stops the test on a mismatch, because the loop below indexes both lists by the
                // size of the first.
                ASSERT_EQ(a.size(), b.size());
                for (size_t k = 0; k < a.size(); ++k) {
                    ++hits;
                    EXPECT_TRUE(same_bits(a[k].depth, b[k].depth));
                    EXPECT_TRUE(same_bits(a[k].point, b[k].point));
                    // The one intended difference between the roads: the plain form names its own
                    // object, the last copy if there were COPY steps, and the compact form names
                    // the shared look.
                    EXPECT_EQ(a[k].object, plain_object);
                    EXPECT_EQ(b[k].object, look);
                    Vector na, nb;
                    // The normal is asked of the shape recorded in the hit, as the object's own
                    // table has no normal slot.
                    a[k].shape->methods->normal(na, a[k].shape, a[k].point, g.ctx);
                    b[k].shape->methods->normal(nb, b[k].shape, b[k].point, g.ctx);
                    EXPECT_TRUE(same_bits(na, nb));
                }
                Trace_Context& ctx = g.ctx;
                EXPECT_EQ(plain->methods->inside(ray.origin, plain, ctx),
                          compact->methods->inside(ray.origin, compact, ctx));
            }
    // Without this, a case whose rays all missed would pass without comparing a single depth or
    // normal.
    EXPECT_GT(hits, 0);
}

// Flat and smooth triangles are taken through moves, mirroring, inversion and copying. The
// mirrored cases negate one axis, which reverses the winding of the corners. CopiedThenMoved
// copies both before and after a move, so a fresh record and a changed one are each copied. The
// case names become part of the test names, so they must be unique and contain just letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TriangleObject,
    testing::Values(Case{"Flat", false, {}}, Case{"Smooth", true, {}},
                    Case{"Moved",
                         false,
                         {{Step::TRANSLATE, {0.5, -0.25, 1.0}},
                          {Step::ROTATE, {10.0, 30.0, -20.0}},
                          {Step::SCALE, {2.0, 1.5, 0.5}}}},
                    Case{"SmoothMoved",
                         true,
                         {{Step::ROTATE, {0.0, 45.0, 0.0}},
                          {Step::SCALE, {1.0, 3.0, 1.0}},
                          {Step::TRANSLATE, {0.0, 0.0, 0.5}}}},
                    Case{"Mirrored", false, {{Step::SCALE, {-1.0, 1.0, 1.0}}}},
                    Case{"SmoothMirrored", true, {{Step::SCALE, {1.0, -2.0, 1.0}}}},
                    Case{"Inverted", false, {{Step::INVERT, {}}}},
                    Case{"SmoothInvertedTwice", true, {{Step::INVERT, {}}, {Step::INVERT, {}}}},
                    Case{"CopiedThenMoved",
                         false,
                         {{Step::COPY, {}}, {Step::TRANSLATE, {1.0, 0.0, 0.0}}, {Step::COPY, {}}}},
                    Case{"SmoothCopiedRotatedInverted",
                         true,
                         {{Step::COPY, {}}, {Step::ROTATE, {0.0, 0.0, 90.0}}, {Step::INVERT, {}}}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
