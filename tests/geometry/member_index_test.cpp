// Composites and CSG shapes that reach their members through an index give
// what the plain member loop gives: the same queue entries in the same heap
// slots, the same return, the same counters, the same inside answers and the
// same queue pool use. Seeded random records of every kind, nested, with
// long member lists, fired at with random rays.
#include "geometry/member_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "geometry/csg.h"
#include "geometry/object.h"
#include "geometry/plane.h"
#include "geometry/quadric.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"
#include "support/test_context.h"

namespace {

struct Maker {
    Maker(Record_Store& store, unsigned seed) : arena(store), random(seed) {}
    Record_Store& arena;
    std::mt19937 random;
    Vector centre{0.0, 0.0, 0.0};  // of the patch the next leaves lie in
    double spread = 8.0;
    // Points on the leaves' box sides (vertices, the poles of spheres):
    // rays at them graze the boxes.
    std::vector<Vector> marks;

    double uniform(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    }
    Vector point(double reach) {
        return {uniform(-reach, reach), uniform(-reach, reach), uniform(-reach, reach)};
    }
    Vector near_point() { return vector_add(centre, point(spread)); }
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    Shape* sphere() {
        Sphere* s = new_sphere(arena);
        s->centre = near_point();
        const double r = uniform(0.1, 1.5);
        set_sphere_radius(s, r);
        for (int a = 0; a < 3; ++a)
            for (const double side : {-r, r}) {
                Vector pole = s->centre;
                axis_of(pole, a) += side;
                marks.push_back(pole);
            }
        return s;
    }
    Shape* triangle() {
        Triangle* t = below(4) == 0 ? new_smooth_triangle(arena) : new_triangle(arena);
        const Vector at = near_point();
        t->vertex_1 = at;
        t->vertex_2 = vector_add(at, point(1.5));
        t->vertex_3 = vector_add(at, point(1.5));
        marks.insert(marks.end(), {t->vertex_1, t->vertex_2, t->vertex_3});
        if (t->kind == SMOOTH_TRIANGLE_KIND) {
            auto* s = static_cast<Smooth_Triangle*>(t);
            set_vertex_normals(s, vector_normalize(point(1.0)), vector_normalize(point(1.0)),
                               vector_normalize(point(1.0)));
            compute_smooth_triangle(s);
        } else {
            compute_triangle(t);
        }
        return t;
    }
    Shape* plane() {
        Plane* p = new_plane(arena);
        p->normal_vector = below(2) == 0 ? Vector{0.0, 0.0, 1.0} : vector_normalize(point(1.0));
        p->distance = uniform(-5.0, 5.0);
        return p;
    }
    // An ellipsoid, which has a box, or a cylinder, which has none.
    Shape* quadric() {
        Quadric* q = new_quadric(arena);
        const Vector c = near_point();
        const bool ellipsoid = below(3) != 0;
        q->square_terms = {1.0, ellipsoid ? 2.0 : 0.0, 1.5};
        q->linear_terms = {-2.0 * c.x, ellipsoid ? -4.0 * c.y : 0.0, -3.0 * c.z};
        q->constant = c.x * c.x + (ellipsoid ? 2.0 * c.y * c.y : 0.0) + 1.5 * c.z * c.z - 1.0;
        note_square_terms(q);
        return q;
    }
    Shape* leaf() {
        switch (below(12)) {
            case 0:
                return plane();
            case 1:
                return quadric();
            case 2:
            case 3:
            case 4:
            case 5:
                return triangle();
            default:
                return sphere();
        }
    }
    // A few members or a long list, an equal copy of a member now and then
    // (equal depths), the later members of a difference inverted.
    int member_count() { return below(4) == 0 ? 8 + below(24) : 1 + below(4); }
    Shape* csg(int depth) {
        const int what = below(3);  // union, intersection, difference
        CSG_Shape* c = what == 0 ? new_csg_union(arena) : new_csg_intersection(arena);
        Shape** link = &c->shapes;
        const int n = what == 0 ? member_count() : 2 + below(what == 1 ? 3 : 12);
        const Vector saved = centre;
        if (what != 0) spread = 2.0;  // members that overlap, so that hits survive
        for (int i = 0; i < n; ++i) {
            Shape* m = depth > 0 && below(4) == 0 ? csg(depth - 1) : leaf();
            if (what == 2 && i > 0) m->methods->invert(m);
            if (what != 2 && below(12) == 0) m->methods->invert(m);
            if (below(8) == 0 && i + 1 < n) {  // the same shape twice in a row
                Shape* twin = static_cast<Shape*>(m->methods->copy(m, arena));
                *link = m;
                link = &m->next_shape;
                m = twin;
                ++i;
            }
            *link = m;
            link = &m->next_shape;
        }
        centre = saved;
        spread = 8.0;
        return c;
    }
    Shape* shape(int depth) { return below(3) == 0 ? csg(depth) : leaf(); }
    void bound(Scene_Object* o) {
        for (int i = below(4) == 0 ? 1 + below(2) : 0; i > 0; --i) {
            Sphere* b = new_sphere(arena);
            b->centre = near_point();
            set_sphere_radius(b, uniform(2.0, 12.0));
            if (below(6) == 0) b->methods->invert(b);
            b->next_shape = o->bounding_shapes;
            o->bounding_shapes = b;
        }
    }
    Scene_Object* object(int depth) {
        if (depth > 0 && below(3) != 0) {
            Composite* c = new_composite(arena);
            Scene_Object** link = &c->objects;
            const Vector saved = centre;
            if (below(2) == 0) centre = near_point();  // a patch of its own
            const int n = member_count();
            for (int i = 0; i < n; ++i) {
                Scene_Object* m = object(depth - 1);
                *link = m;
                link = &m->next_object;
            }
            centre = saved;
            bound(c);
            return c;
        }
        Object* o = new_object(arena, nullptr);
        if (below(12) != 0) {
            o->shape = shape(2);
            adopt_shape(o->shape, o);
        }
        bound(o);
        return o;
    }
};

// Every index below the record, so that a test can take it away and put it back.
void collect_indexes(Shape* s, std::vector<std::pair<std::shared_ptr<const Member_Index>*,
                                                     std::shared_ptr<const Member_Index>>>& out) {
    if (s->kind != CSG_UNION_KIND && s->kind != CSG_INTERSECTION_KIND) return;
    auto* c = static_cast<CSG_Shape*>(s);
    out.push_back({&c->index, c->index});
    for (Shape* m = c->shapes; m != nullptr; m = m->next_shape) collect_indexes(m, out);
}
void collect_indexes(Scene_Object* o,
                     std::vector<std::pair<std::shared_ptr<const Member_Index>*,
                                           std::shared_ptr<const Member_Index>>>& out) {
    for (Shape* b = o->bounding_shapes; b != nullptr; b = b->next_shape) collect_indexes(b, out);
    if (o->kind == COMPOSITE_KIND) {
        auto* c = static_cast<Composite*>(o);
        out.push_back({&c->index, c->index});
        for (Scene_Object* m = c->objects; m != nullptr; m = m->next_object)
            collect_indexes(m, out);
    } else if (Shape* s = static_cast<Object*>(o)->shape) {
        collect_indexes(s, out);
    }
}

// The record with its indexes, or with none (every list tested member by member).
class Both_Roads {
  public:
    explicit Both_Roads(Scene_Object* record) { collect_indexes(record, indexes_); }
    void plain() {
        for (auto& [slot, index] : indexes_) *slot = nullptr;
    }
    void indexed() {
        for (auto& [slot, index] : indexes_) *slot = index;
    }
    int built() const {
        int n = 0;
        for (auto& [slot, index] : indexes_) n += index != nullptr;
        return n;
    }

  private:
    std::vector<
        std::pair<std::shared_ptr<const Member_Index>*, std::shared_ptr<const Member_Index>>>
        indexes_;
};

// All that one every_intersection leaves behind.
struct Outcome {
    bool returned = false;
    std::vector<Intersection> slots;  // the heap as it stands, slot 1 on
    Statistics stats;
    int free_queues = 0;
    std::string failure;  // the message of a fatal error, if one ended the test

    bool operator==(const Outcome& o) const {
        if (returned != o.returned || !(stats == o.stats) || free_queues != o.free_queues ||
            failure != o.failure || slots.size() != o.slots.size())
            return false;
        for (size_t i = 0; i < slots.size(); ++i)
            if (std::memcmp(&slots[i].depth, &o.slots[i].depth, sizeof(double)) != 0 ||
                slots[i].object != o.slots[i].object || slots[i].shape != o.slots[i].shape ||
                std::memcmp(&slots[i].point, &o.slots[i].point, sizeof(Vector)) != 0)
                return false;
        return true;
    }
};

// ahead: an entry the queue holds before the call, when not null.
Outcome every_hit(Test_Context& t, Record* record, Ray ray, bool primary,
                  const Intersection* ahead = nullptr) {
    Outcome out;
    t.stats = Statistics{};
    t.ctx.primary_ray = primary ? &ray : nullptr;
    Prioq* q = prioq_new(t.pool, PRIOQ_SLOTS);
    if (ahead != nullptr) prioq_insert(*q, *ahead);
    try {
        out.returned = record->methods->every_intersection(record, ray, *q, t.ctx);
    } catch (const Fatal_Error& e) {
        out.failure = e.message;
        prioq_init_pool(t.pool);
        q = prioq_new(t.pool, PRIOQ_SLOTS);
    }
    for (unsigned i = 1; i <= q->current_entry; ++i) out.slots.push_back(q->queue_entries[i]);
    prioq_free(t.pool, q);
    out.stats = t.stats;
    out.free_queues = t.free_queues();
    t.ctx.primary_ray = nullptr;
    return out;
}

// All that one nearest_intersection leaves behind.
struct Nearest_Outcome {
    bool returned = false;
    Intersection hit;
    Statistics stats;
    int free_queues = 0;
    std::string failure;

    bool operator==(const Nearest_Outcome& o) const {
        return returned == o.returned && stats == o.stats && free_queues == o.free_queues &&
               failure == o.failure &&
               (!returned || (std::memcmp(&hit.depth, &o.hit.depth, sizeof(double)) == 0 &&
                              hit.object == o.hit.object && hit.shape == o.hit.shape &&
                              std::memcmp(&hit.point, &o.hit.point, sizeof(Vector)) == 0));
    }
};

// The nearest hit through the record's table, or through the queue's road
// that every kind shares; starved: with every queue of the pool taken.
Nearest_Outcome nearest_hit(Test_Context& t, Scene_Object* record, Ray ray, bool primary,
                            bool by_table, bool starved) {
    Nearest_Outcome out;
    t.stats = Statistics{};
    t.ctx.primary_ray = primary ? &ray : nullptr;
    std::vector<Prioq*> taken;
    while (starved && t.pool.free_list != nullptr) taken.push_back(prioq_new(t.pool, PRIOQ_SLOTS));
    try {
        out.returned = by_table ? record->methods->nearest_intersection(record, ray, out.hit, t.ctx)
                                : nearest_intersection(record, ray, out.hit, t.ctx);
    } catch (const Fatal_Error& e) {
        out.failure = e.message;
    }
    for (Prioq* q : taken) prioq_free(t.pool, q);
    out.stats = t.stats;
    out.free_queues = t.free_queues();
    t.ctx.primary_ray = nullptr;
    return out;
}

// Rays of every sort the tracer makes: at the members (so that they hit),
// anywhere, along the axes, from inside, from the view point, a little off
// unit length, far off it, from far away, and not finite.
Ray random_ray(Maker& make, const Vector& view, bool& primary) {
    primary = false;
    Vector origin = make.point(20.0);
    Vector direction = vector_normalize(vector_sub(make.point(9.0), origin));
    switch (make.below(16)) {
        case 0:
            direction = vector_normalize(make.point(1.0));
            break;
        case 1: {
            const int a = make.below(3);
            direction = Vector{};
            axis_of(direction, a) = make.below(2) == 0 ? 1.0 : -1.0;
            break;
        }
        case 2:
            origin = make.point(6.0);
            break;
        case 3:
        case 4:
            origin = view;
            direction = vector_normalize(vector_sub(make.point(9.0), origin));
            primary = true;
            break;
        case 5:
            direction = vector_scale(direction, 1.0 + make.uniform(-1e-9, 1e-9));
            break;
        case 6:
            direction = vector_scale(direction, make.uniform(0.5, 3.0));
            break;
        case 7:
            origin = vector_scale(origin, 1e7);
            break;
        case 8:
            direction.y = std::nan("");
            break;
        case 9:
            direction.z = 0.0;
            break;
        case 10:
        case 11:
        case 12: {
            if (make.marks.empty()) break;
            const Vector mark =
                make.marks[static_cast<size_t>(make.below(static_cast<int>(make.marks.size())))];
            direction = vector_normalize(vector_sub(mark, origin));
            if (make.below(2) == 0) {  // along an axis, through the mark
                direction = Vector{};
                axis_of(direction, make.below(3)) = 1.0;
                origin = vector_sub(mark, vector_scale(direction, make.uniform(0.0, 30.0)));
            }
            break;
        }
        default:
            break;
    }
    return make_ray(origin, direction);
}

TEST(MemberIndex, RandomRecordsMatchThePlainLoopExactly) {
    Test_Context t;
    Maker make(t.scene.arena, 20261226);
    const Vector view{1.0, 2.0, -30.0};
    int records_with_index = 0, hits = 0, rays = 0, insides = 0;
    for (int n = 0; n < 120; ++n) {
        make.marks.clear();
        Scene_Object* record = make.object(3);
        prepare_record(record, view);
        Both_Roads roads(record);
        if (roads.built() == 0) continue;
        ++records_with_index;
        for (int r = 0; r < 300; ++r) {
            bool primary = false;
            const Ray ray = random_ray(make, view, primary);
            roads.plain();
            const Outcome plain = every_hit(t, record, ray, primary);
            roads.indexed();
            const Outcome indexed = every_hit(t, record, ray, primary);
            ASSERT_TRUE(indexed == plain) << "record " << n << " ray " << r;
            hits += !plain.slots.empty();
            ++rays;
        }
        for (int p = 0; p < 300; ++p) {
            Vector point = make.below(2) == 0 ? make.point(10.0) : make.point(3.0);
            if (p == 0) point.x = std::nan("");
            roads.plain();
            const bool plain = record->methods->inside(point, record, t.ctx);
            roads.indexed();
            const bool indexed = record->methods->inside(point, record, t.ctx);
            ASSERT_EQ(indexed, plain) << "record " << n << " point " << p;
            insides += plain;
        }
    }
    // The seeds give enough of each to mean something.
    EXPECT_GT(records_with_index, 40);
    EXPECT_GT(hits, rays / 10);
    EXPECT_GT(insides, 1000);
}

// Shape-level records too: unions and intersections straight under the
// tests, long member lists of mixed kinds.
TEST(MemberIndex, RandomShapesMatchThePlainLoopInsideAndOut) {
    Test_Context t;
    Maker make(t.scene.arena, 77);
    const Vector view{0.0, 0.0, -25.0};
    for (int n = 0; n < 60; ++n) {
        make.marks.clear();
        Object* holder = new_object(t.scene.arena, nullptr);
        holder->shape = make.csg(2);
        adopt_shape(holder->shape, holder);
        prepare_record(holder, view);
        Both_Roads roads(holder);
        Shape* shape = holder->shape;
        for (int r = 0; r < 200; ++r) {
            bool primary = false;
            const Ray ray = random_ray(make, view, primary);
            roads.plain();
            const Outcome plain = every_hit(t, shape, ray, primary);
            roads.indexed();
            const Outcome indexed = every_hit(t, shape, ray, primary);
            ASSERT_TRUE(indexed == plain) << "shape " << n << " ray " << r;
            const Vector point = make.point(9.0);
            roads.plain();
            const bool inside_plain = shape->methods->inside(point, shape, t.ctx);
            roads.indexed();
            ASSERT_EQ(shape->methods->inside(point, shape, t.ctx), inside_plain)
                << "shape " << n << " point " << r;
        }
    }
}

// A long union of small triangles far from the origin, where floats are
// coarse next to the triangles, and rays grazing their corners, from near
// and far, along and off the axes: the tree's walk in floats must keep
// every member the ray hits.
TEST(MemberIndex, ManyTrianglesFarOutGrazedAtTheirCorners) {
    Test_Context t;
    for (const Vector far : {Vector{4.1e4, -3.3e4, 2.7e4}, Vector{-7.0e6, 1.5e6, 3.0}}) {
        Maker make(t.scene.arena, 4242);
        make.centre = far;
        make.spread = 6.0;
        CSG_Shape* u = new_csg_union(t.scene.arena);
        Shape** link = &u->shapes;
        for (int i = 0; i < 300; ++i) {
            Shape* m = make.triangle();
            *link = m;
            link = &m->next_shape;
        }
        Object* holder = new_object(t.scene.arena, nullptr);
        holder->shape = u;
        adopt_shape(u, holder);
        const Vector view = vector_add(far, {1.0, 2.0, -30.0});
        prepare_record(holder, view);
        Both_Roads roads(holder);
        ASSERT_EQ(roads.built(), 1);
        int hits = 0;
        for (int r = 0; r < 3000; ++r) {
            const Vector mark =
                make.marks[static_cast<size_t>(make.below(static_cast<int>(make.marks.size())))];
            Vector origin =
                r % 3 == 0 ? view : vector_add(mark, make.point(r % 3 == 1 ? 20.0 : 2.0));
            Vector direction = vector_normalize(vector_sub(mark, origin));
            if (r % 7 == 0) {  // along an axis, through the mark
                direction = Vector{};
                axis_of(direction, make.below(3)) = make.below(2) == 0 ? 1.0 : -1.0;
                origin = vector_sub(mark, vector_scale(direction, make.uniform(0.0, 30.0)));
            } else if (r % 7 == 1) {  // nearly along one
                axis_of(direction, make.below(3)) += 1e4;
                direction = vector_normalize(direction);
            }
            const Ray ray = make_ray(origin, direction);
            // Only a ray from the view point is taken as a primary one.
            const bool primary = origin.x == view.x && origin.y == view.y && origin.z == view.z;
            roads.plain();
            const Outcome plain = every_hit(t, u, ray, primary);
            roads.indexed();
            const Outcome indexed = every_hit(t, u, ray, primary);
            ASSERT_TRUE(indexed == plain) << "ray " << r;
            hits += !plain.slots.empty();
        }
        EXPECT_GT(hits, 1000);
    }
}

// Long lists of triangles, whose tests the index runs inline: a union of
// them and a composite of objects holding them, flat and smooth, some
// inverted, some objects behind a bounding sphere (not plain), a queue that
// holds an entry already, and a stack of sheets that one ray meets more of
// than the index gathers (the plain loop then) and more than a queue holds.
// The nearest hit without a queue matches the queue's top: twins at equal
// depths, more hits than the queue holds, a pool with no queue left.
TEST(MemberIndex, TriangleMembersTestedInlineMatchThePlainLoop) {
    struct Case {
        const char* name;
        bool composite;
        int count;
        bool sheets;   // a stack of parallel sheets along z, else scattered
        int inverted;  // one in this many inverted (0: none)
        int bounded;   // one object in this many behind a bounding sphere (0: none)
        bool ahead;    // the queue holds an entry before the call
        bool twins;    // each triangle followed by a copy of it (equal depths)
    };
    const Case cases[] = {
        {"union of a few", false, 9, false, 0, 0, false, false},
        {"union of many", false, 400, false, 0, 0, false, false},
        {"union, some inverted", false, 200, false, 5, 0, false, false},
        {"union after an entry", false, 200, false, 0, 0, true, false},
        {"union of sheets", false, 700, true, 0, 0, false, false},
        {"union of twins", false, 300, false, 0, 0, false, true},
        {"union of fewer sheets", false, 300, true, 0, 0, false, false},
        {"union of twin sheets", false, 120, true, 0, 0, false, true},
        {"composite of a few", true, 9, false, 0, 0, false, false},
        {"composite of many", true, 400, false, 0, 0, false, false},
        {"composite, some bounded", true, 200, false, 7, 3, false, false},
        {"composite after an entry", true, 200, false, 0, 0, true, false},
        {"composite of sheets", true, 700, true, 0, 4, true, false},
        {"composite of plain sheets", true, 300, true, 0, 0, false, false},
        {"composite of twins", true, 300, false, 0, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Test_Context t;
        Maker make(t.scene.arena, 5150 + static_cast<unsigned>(c.count));
        make.spread = 5.0;
        std::vector<Shape*> triangles;
        for (int i = 0; i < c.count; ++i) {
            Shape* m = make.triangle();
            if (c.sheets) {
                auto* tri = static_cast<Triangle*>(m);
                const double z = 0.01 * i - 3.0;
                tri->vertex_1 = {-4.0, -4.0, z};
                tri->vertex_2 = {4.0, -4.0, z + 0.001};
                tri->vertex_3 = {0.0, 4.0, z};
                if (tri->kind == SMOOTH_TRIANGLE_KIND)
                    compute_smooth_triangle(static_cast<Smooth_Triangle*>(tri));
                else
                    compute_triangle(tri);
            }
            if (c.inverted > 0 && make.below(c.inverted) == 0) m->methods->invert(m);
            triangles.push_back(m);
            if (c.twins)
                triangles.push_back(static_cast<Shape*>(m->methods->copy(m, t.scene.arena)));
        }
        Record* record = nullptr;
        Object* holder = new_object(t.scene.arena, nullptr);
        if (c.composite) {
            Composite* comp = new_composite(t.scene.arena);
            Scene_Object** link = &comp->objects;
            for (Shape* m : triangles) {
                Object* o = new_object(t.scene.arena, nullptr);
                o->shape = m;
                adopt_shape(m, o);
                if (c.bounded > 0 && make.below(c.bounded) == 0) {
                    Sphere* b = new_sphere(t.scene.arena);
                    b->centre = static_cast<Triangle*>(m)->vertex_1;
                    set_sphere_radius(b, make.uniform(0.5, 6.0));
                    o->bounding_shapes = b;
                }
                *link = o;
                link = &o->next_object;
            }
            record = comp;
        } else {
            CSG_Shape* u = new_csg_union(t.scene.arena);
            Shape** link = &u->shapes;
            for (Shape* m : triangles) {
                *link = m;
                link = &m->next_shape;
            }
            holder->shape = u;
            adopt_shape(u, holder);
            record = u;
        }
        const Vector view{0.5, 1.0, -30.0};
        Scene_Object* top = c.composite ? static_cast<Scene_Object*>(record) : holder;
        prepare_record(top, view);
        Both_Roads roads(top);
        ASSERT_GE(roads.built(), 1);
        Intersection ahead;
        ahead.depth = 2.5;
        ahead.object = holder;
        int hits = 0, crowded = 0, twin_ties = 0;
        for (int r = 0; r < 1500; ++r) {
            bool primary = false;
            Ray ray = random_ray(make, view, primary);
            if (c.sheets && r % 2 == 0) {  // through the whole stack
                ray = make_ray({make.uniform(-1.0, 1.0), make.uniform(-1.0, 1.0), -20.0},
                               vector_normalize({make.uniform(-0.01, 0.01), 0.0, 1.0}));
                primary = false;
            }
            roads.plain();
            const Outcome plain = every_hit(t, record, ray, primary, c.ahead ? &ahead : nullptr);
            roads.indexed();
            const Outcome indexed = every_hit(t, record, ray, primary, c.ahead ? &ahead : nullptr);
            ASSERT_TRUE(indexed == plain) << "ray " << r;
            hits += plain.stats.triangle_hits > 0;
            crowded += plain.stats.triangle_hits > PRIOQ_SLOTS;
            const bool starved = r % 11 == 0;
            roads.plain();
            const Nearest_Outcome queued = nearest_hit(t, top, ray, primary, false, starved);
            roads.indexed();
            const Nearest_Outcome tabled = nearest_hit(t, top, ray, primary, true, starved);
            ASSERT_TRUE(tabled == queued) << "nearest, ray " << r;
            EXPECT_EQ(queued.failure.empty(), !starved);
            twin_ties += c.twins && queued.returned;
        }
        if (c.twins) {
            EXPECT_GT(twin_ties, 100);
        }
        EXPECT_GT(hits, c.count < 100 ? 40 : 200);
        if (c.sheets) {
            EXPECT_GT(crowded, 300);
        }
    }
}

// Members far from the ray are left out, and their tests still count.
TEST(MemberIndex, MembersAwayFromTheRayAreSkippedButCounted) {
    Test_Context t;
    CSG_Shape* u = new_csg_union(t.scene.arena);
    Shape** link = &u->shapes;
    for (int i = 0; i < 100; ++i) {
        Sphere* s = new_sphere(t.scene.arena);
        s->centre = {3.0 * i, 0.0, 0.0};
        set_sphere_radius(s, 1.0);
        *link = s;
        link = &s->next_shape;
    }
    prepare_record(u, {0.0, 0.0, -10.0});
    ASSERT_NE(u->index, nullptr);
    // Down onto sphere 7: the one whose box the ray meets.
    Ray ray = make_ray({21.0, 10.0, 0.0}, {0.0, -1.0, 0.0});
    int visited = 0;
    Statistics counts;
    ASSERT_TRUE(u->index->each_reached(ray, counts, [&](Record*, Shape*) { ++visited; }));
    EXPECT_EQ(visited, 1);
    EXPECT_EQ(counts.sphere_tests, 99);
    const std::vector<double> depths = t.depths(u, ray);
    EXPECT_EQ(depths, (std::vector<double>{9.0, 11.0}));
    EXPECT_EQ(t.stats.sphere_tests, 100);
    EXPECT_EQ(t.stats.sphere_hits, 1);
    // A point inside sphere 7 and none other; one between the spheres.
    EXPECT_TRUE(u->methods->inside({21.5, 0.0, 0.0}, u, t.ctx));
    EXPECT_FALSE(u->methods->inside({22.5, 1.5, 0.0}, u, t.ctx));

    // A short list keeps the plain loop.
    CSG_Shape* few = new_csg_union(t.scene.arena);
    few->shapes = new_sphere(t.scene.arena);
    prepare_record(few, {0.0, 0.0, -10.0});
    EXPECT_EQ(few->index, nullptr);
}

// A member that nests more queues than the pool can give runs out of them
// in the plain loop even for a ray that misses it: the index tests it too.
TEST(MemberIndex, AMemberThatExhaustsTheQueuePoolIsStillTested) {
    Test_Context t;
    auto ball = [&](double x) {
        Sphere* s = new_sphere(t.scene.arena);
        s->centre = {x, 0.0, 0.0};
        set_sphere_radius(s, 1.0);
        return s;
    };
    // Intersections nested deeper than the pool, far along x.
    Shape* chain = ball(100.0);
    for (int i = 0; i < PRIOQ_POOL_SIZE + 2; ++i) {
        CSG_Shape* c = new_csg_intersection(t.scene.arena);
        c->shapes = ball(100.0);
        c->shapes->next_shape = chain;
        chain = c;
    }
    CSG_Shape* u = new_csg_union(t.scene.arena);
    Shape** link = &u->shapes;
    for (int i = 0; i < 10; ++i) {
        Shape* s = ball(3.0 * i);
        *link = s;
        link = &s->next_shape;
    }
    *link = chain;
    prepare_record(u, {0.0, 0.0, -10.0});
    ASSERT_NE(u->index, nullptr);
    Ray ray = make_ray({0.0, 10.0, 0.0}, {0.0, -1.0, 0.0});
    const Outcome outcome = every_hit(t, u, ray, false);
    EXPECT_EQ(outcome.failure, "\nOut of prioqs");
}

}  // namespace
