// Unions and intersections of shapes. Only leaf shapes report hits: these
// operations hand the ray to their members and keep or drop what comes back.
// A difference is an intersection whose later members are inverted, and
// inverting exchanges union and intersection, so everything else follows.
#include "geometry/csg.h"

#include <algorithm>
#include <vector>

#include "core/intersection.h"
#include "core/record_store.h"
#include "geometry/bounds.h"
#include "geometry/member_hit.h"
#include "geometry/member_index.h"
#include "geometry/miss_counts.h"
#include "geometry/prioq.h"
#include "geometry/trace_context.h"

namespace {

CSG_Shape* as_csg(Record* record) { return static_cast<CSG_Shape*>(record); }
const CSG_Shape* as_csg(const Record* record) { return static_cast<const CSG_Shape*>(record); }

bool is_csg(const Shape* s) {
    return s->kind == CSG_UNION_KIND || s->kind == CSG_INTERSECTION_KIND;
}

// Holds a queue from the pool for one scope, so it goes back on every path.
class Local_Queue {
  public:
    explicit Local_Queue(Prioq_Pool& pool) : pool_(pool), queue_(prioq_new(pool, PRIOQ_SLOTS)) {}
    ~Local_Queue() { prioq_free(pool_, queue_); }
    Local_Queue(const Local_Queue&) = delete;
    Local_Queue& operator=(const Local_Queue&) = delete;
    Prioq& operator*() { return *queue_; }

  private:
    Prioq_Pool& pool_;
    Prioq* queue_;
};

// Calls test on every member the ray may reach, in list order, and counts
// the others as tested.
template <class Test>
void each_member_reached(CSG_Shape* csg, Ray& ray, Trace_Context& ctx, Test&& test) {
    if (csg->index != nullptr && csg->index->each_reached(ray, ctx.stats, test)) return;
    for (Shape* s = csg->shapes; s != nullptr; s = s->next_shape) test(s, nullptr);
}

bool union_every_intersection(Record* record, Ray& ray, Prioq& queue, Trace_Context& ctx) {
    bool found = false;
    each_member_reached(as_csg(record), ray, ctx, [&](Record* s, Shape* triangle) {
        if (member_every_intersection<Member_Index::Members::SHAPES>(s, triangle, ray, queue, ctx))
            found = true;
    });
    return found;
}

// A member's hit survives when every other member contains it.
bool inside_all_others(const Vector& point, Shape* members, const Shape* hit_member,
                       Trace_Context& ctx) {
    for (Shape* r = members; r != nullptr; r = r->next_shape) {
        if (r == hit_member) continue;
        if (!r->methods->inside(point, r, ctx)) return false;
    }
    return true;
}

bool intersection_every_intersection(Record* record, Ray& ray, Prioq& queue, Trace_Context& ctx) {
    CSG_Shape* csg = as_csg(record);
    Local_Queue local(ctx.pool);
    bool found = false;
    each_member_reached(csg, ray, ctx, [&](Record* s, Shape*) {
        s->methods->every_intersection(s, ray, *local, ctx);
        while (Intersection* e = prioq_top(*local)) {
            if (inside_all_others(e->point, csg->shapes, static_cast<Shape*>(s), ctx)) {
                prioq_insert(queue, *e);
                found = true;
            }
            prioq_pop(*local);
        }
    });
    return found;
}

bool union_inside(const Vector& point, Record* record, Trace_Context& ctx) {
    CSG_Shape* csg = as_csg(record);
    auto holds = [&](Record* s) { return s->methods->inside(point, s, ctx); };
    if (csg->index != nullptr) {
        const Member_Index::Answer a = csg->index->any_holds(point, holds);
        if (a != Member_Index::Answer::UNKNOWN) return a == Member_Index::Answer::YES;
    }
    for (Shape* s = csg->shapes; s != nullptr; s = s->next_shape)
        if (holds(s)) return true;
    return false;
}

bool intersection_inside(const Vector& point, Record* record, Trace_Context& ctx) {
    CSG_Shape* csg = as_csg(record);
    if (csg->index != nullptr && !csg->index->may_be_inside_all(point)) return false;
    for (Shape* s = csg->shapes; s != nullptr; s = s->next_shape)
        if (!s->methods->inside(point, s, ctx)) return false;
    return true;
}

// Members are copied to the head of the new list, so their order reverses.
// The copies keep their sources' parent until set_parent.
Record* csg_copy(Record* record, Record_Store& arena) {
    CSG_Shape* source = as_csg(record);
    CSG_Shape* copy = new_csg(arena);
    set_kind(copy, source->methods, source->kind);
    for (Shape* s = source->shapes; s != nullptr; s = s->next_shape) {
        Shape* member = static_cast<Shape*>(s->methods->copy(s, arena));
        member->next_shape = copy->shapes;
        copy->shapes = member;
    }
    return copy;
}

void csg_translate(Record* record, const Vector& v) {
    as_csg(record)->index = nullptr;
    for (Shape* s = as_csg(record)->shapes; s != nullptr; s = s->next_shape)
        s->methods->translate(s, v);
}

void csg_rotate(Record* record, const Vector& angles) {
    as_csg(record)->index = nullptr;
    for (Shape* s = as_csg(record)->shapes; s != nullptr; s = s->next_shape)
        s->methods->rotate(s, angles);
}

void csg_scale(Record* record, const Vector& factors) {
    as_csg(record)->index = nullptr;
    for (Shape* s = as_csg(record)->shapes; s != nullptr; s = s->next_shape)
        s->methods->scale(s, factors);
}

// not (A or B) = (not A) and (not B), and the other way round.
void csg_invert(Record* record) {
    CSG_Shape* csg = as_csg(record);
    csg->index = nullptr;
    if (csg->kind == CSG_UNION_KIND)
        set_kind(csg, &csg_intersection_methods, CSG_INTERSECTION_KIND);
    else
        set_kind(csg, &csg_union_methods, CSG_UNION_KIND);
    for (Shape* s = csg->shapes; s != nullptr; s = s->next_shape) s->methods->invert(s);
}

Box union_surface_bounds(const Record* record, double pad) {
    Box b;
    each_shape(as_csg(record)->shapes,
               [&](const Shape* m) { b = box_hull(b, surface_bounds(m, pad)); });
    return b;
}

Box union_inside_bounds(const Record* record, double pad) {
    Box b;
    each_shape(as_csg(record)->shapes,
               [&](const Shape* m) { b = box_hull(b, inside_bounds(m, pad)); });
    return b;
}

// Hits of a member survive only inside every other member.
Box intersection_surface_bounds(const Record* record, double pad) {
    std::vector<const Shape*> members;
    each_shape(as_csg(record)->shapes, [&](const Shape* m) { members.push_back(m); });
    const size_t n = members.size();
    std::vector<Box> inside(n), before(n + 1), after(n + 1);
    for (size_t i = 0; i < n; ++i) inside[i] = inside_bounds(members[i], pad);
    before[0] = box_everything();
    for (size_t i = 0; i < n; ++i) before[i + 1] = box_overlap(before[i], inside[i]);
    after[n] = box_everything();
    for (size_t i = n; i-- > 0;) after[i] = box_overlap(after[i + 1], inside[i]);
    Box result;
    for (size_t i = 0; i < n; ++i) {
        Box others = box_overlap(before[i], after[i + 1]);
        result = box_hull(result, box_overlap(surface_bounds(members[i], pad), others));
    }
    return result;
}

Box intersection_inside_bounds(const Record* record, double pad) {
    Box b = box_everything();
    each_shape(as_csg(record)->shapes,
               [&](const Shape* m) { b = box_overlap(b, inside_bounds(m, pad)); });
    return b;
}

double csg_magnitude(const Record* record) { return list_magnitude(as_csg(record)->shapes); }

int members_queue_depth(const Record* record) {
    int deepest = 0;
    each_shape(as_csg(record)->shapes,
               [&](const Shape* m) { deepest = std::max(deepest, record_queue_depth(m)); });
    return deepest;
}

// An intersection holds one queue for its members' hits.
int intersection_queue_depth(const Record* record) { return members_queue_depth(record) + 1; }

// held: the queues that may be held above the shape while it is tested.
// An intersection holds one more while its members are.
void prepare_csg(CSG_Shape* csg, const Vector& view_origin, int held) {
    if (csg->kind == CSG_INTERSECTION_KIND) held += 1;
    std::vector<Record*> members;
    each_shape(csg->shapes, [&](Shape* m) {
        if (is_csg(m))
            prepare_csg(static_cast<CSG_Shape*>(m), view_origin, held);
        else
            prepare_record(m, view_origin);
        members.push_back(m);
    });
    csg->index = Member_Index::build(members, Member_Index::Members::SHAPES, held);
}

// A bounding shape is tested with a queue taken for it.
void csg_prepare(Record* record, const Vector& view_origin) {
    prepare_csg(as_csg(record), view_origin, 1);
}

// Both test every member, whatever they keep of the hits.
Miss_Counts csg_miss_counts(const Record* record, double pad) {
    Miss_Sum sum;
    each_shape(as_csg(record)->shapes, [&](const Shape* m) { sum.add(miss_counts(m, pad)); });
    return sum.total;
}

// Union and intersection differ in what they make of their members' hits,
// insides, boxes and queues.
constexpr Shape_Methods csg_table(decltype(Shape_Methods::every_intersection) every,
                                  decltype(Shape_Methods::inside) inside,
                                  decltype(Shape_Methods::surface_bounds) surface,
                                  decltype(Shape_Methods::inside_bounds) inside_box,
                                  decltype(Shape_Methods::queue_depth) depth) {
    return {
        .nearest_intersection = nearest_intersection,
        .every_intersection = every,
        .inside = inside,
        .normal = nullptr,  // only leaf shapes report hits
        .copy = csg_copy,
        .translate = csg_translate,
        .rotate = csg_rotate,
        .scale = csg_scale,
        .invert = csg_invert,
        .surface_bounds = surface,
        .inside_bounds = inside_box,
        .extent = nullptr,
        .magnitude = csg_magnitude,
        .queue_depth = depth,
        .prepare = csg_prepare,
        .draws_randomness = nullptr,
        .miss_counts = csg_miss_counts,
        .fast_road = Fast_Road::NONE,
    };
}

}  // namespace

const Shape_Methods csg_union_methods =
    csg_table(union_every_intersection, union_inside, union_surface_bounds, union_inside_bounds,
              members_queue_depth);
const Shape_Methods csg_intersection_methods =
    csg_table(intersection_every_intersection, intersection_inside, intersection_surface_bounds,
              intersection_inside_bounds, intersection_queue_depth);

CSG_Shape* new_csg(Record_Store& arena) { return arena.make<CSG_Shape>(); }

CSG_Shape* new_csg_union(Record_Store& arena) {
    CSG_Shape* c = new_csg(arena);
    set_kind(c, &csg_union_methods, CSG_UNION_KIND);
    return c;
}

CSG_Shape* new_csg_intersection(Record_Store& arena) {
    CSG_Shape* c = new_csg(arena);
    set_kind(c, &csg_intersection_methods, CSG_INTERSECTION_KIND);
    return c;
}

void adopt_shape(Shape* shape, Object* object) {
    shape->parent = object;
    if (is_csg(shape)) set_parent(static_cast<CSG_Shape*>(shape), object);
}

void set_parent(CSG_Shape* csg, Object* object) {
    for (Shape* m = csg->shapes; m != nullptr; m = m->next_shape) {
        m->parent = object;
        if (is_csg(m)) set_parent(static_cast<CSG_Shape*>(m), object);
    }
}

void forget_member_indexes(Shape* shape) {
    if (!is_csg(shape)) return;
    CSG_Shape* csg = static_cast<CSG_Shape*>(shape);
    csg->index = nullptr;
    for (Shape* m = csg->shapes; m != nullptr; m = m->next_shape) forget_member_indexes(m);
}
