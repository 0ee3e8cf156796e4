#pragma once
// An index over the members of a composite or a CSG shape: for a ray, the
// members whose boxes it may meet, and for a point, those that may hold it,
// always in list order. Built once before rendering, then only read (safe to
// share between threads).
//
// A member the ray test leaves out is one that the ray misses, for which
// miss_counts promises what its tests would add: the index adds those
// counts, so the counters stay those of testing every member.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/ray.h"
#include "core/statistics.h"
#include "core/vector.h"
#include "geometry/bounds.h"
#include "geometry/float_boxes.h"

struct Record;

// Puts list places in ascending order (a handful, mostly).
void sort_places(uint32_t* places, size_t n);

class Member_Index {
  public:
    // Lists shorter than this are tested member by member.
    static constexpr size_t LEAST_MEMBERS = 8;
    // The most queues the members may nest, with those held above them,
    // that leaves the skipped members without any effect on when the queue
    // pool runs out: the tracer's own queues sit below that in the pool.
    static constexpr int SKIPPABLE_QUEUE_DEPTH = 8;

    enum class Members { SHAPES, OBJECTS };
    // held: the queues that may be held while a member is tested, the
    // members' own excluded. Null for a list too short to pay.
    static std::shared_ptr<const Member_Index> build(const std::vector<Record*>& members,
                                                     Members kind, int held);

    // Calls visit(member, triangle) for every member the ray may reach, in
    // list order, and adds the counts of the others; triangle is the
    // member's plain triangle (the member itself, or an object's shape
    // without bounds) when it is one, else null. False, having done
    // nothing, for a ray the index cannot vouch for: the caller tests every
    // member.
    template <class Visit>
    bool each_reached(const Ray& ray, Statistics& stats, Visit&& visit) const;

    // The same in no set order, visit(place, triangle) taking the member's
    // list place: for a caller whose answer does not hang on the order.
    template <class Visit>
    bool each_reached_unordered(const Ray& ray, Statistics& stats, Visit&& visit) const;

    // Calls holds(member) in list order for every member whose inside test
    // may be true at the point, until one returns true; that answer, or
    // nothing for a point the index cannot vouch for.
    enum class Answer { NO, YES, UNKNOWN };
    template <class Holds>
    Answer any_holds(const Vector& point, Holds&& holds) const;

    // Whether the point may lie inside every member (false: it is outside
    // some member's inside box).
    bool may_be_inside_all(const Vector& point) const;

    // Whether every member is a plain triangle that is not inverted: each
    // then puts at most one hit in the queue, at a depth that is a number.
    bool all_plain_triangles() const { return all_plain_triangles_; }
    // Whether every member's hits have an owner that is not transparent, or
    // none.
    bool opaque_owners() const { return opaque_owners_; }

  private:
    static constexpr size_t GATHERED = 512;  // most members one call takes at once
    static constexpr size_t COUNTERS = sizeof(Statistics) / sizeof(int64_t);
    static_assert(sizeof(Statistics) == COUNTERS * sizeof(int64_t) &&
                  std::is_trivially_copyable_v<Statistics>);
    using Counts = std::array<int64_t, COUNTERS>;

    struct Node {  // one box
        std::array<double, 3> lo, hi;
    };
    // A binary tree of boxes over some of the members, each node holding
    // the boxes of its two children side by side so that one pass tests
    // both. A child with count 0 is the node at place; otherwise a leaf
    // holding leaf_places[place, place + count), whose own boxes are
    // leaf_boxes[place, place + count).
    struct Pair {
        std::array<std::array<double, 2>, 3> lo, hi;  // by axis, then child
        std::array<uint32_t, 2> place{}, count{};
    };
    // The same tree with up to eight children to a node, in floats rounded
    // outwards, for the rays the packed test takes: fewer levels, so fewer
    // loads that wait on each other. A child is another quad or a leaf.
    static constexpr int QUAD_LANES = 8;
    struct alignas(64) Quad {                                   // four cache lines
        std::array<float_boxes::Boxes4, QUAD_LANES / 4> boxes;  // lane l in boxes[l / 4]
        std::array<uint32_t, QUAD_LANES> child{};  // a quad's place, or LEAF | a leaf's place
        unsigned used = 0;                         // bit l: lane l holds a child
        unsigned leaves = 0;                       // bit l: lane l holds a leaf
    };
    static constexpr uint32_t LEAF = 1u << 31;
    // A leaf's boxes in floats (unused lanes empty), for the same rays.
    struct alignas(64) Leaf4 {
        float_boxes::Boxes4 boxes;
        std::array<uint32_t, 4> places{};  // the members' list places
    };
    struct Tree {
        bool empty = true;
        Node root_box{};
        uint32_t root_place = 0, root_count = 0;  // the root, as a pair's child
        std::vector<Pair> pairs;
        std::vector<Quad> quads;     // from the root pair on, when the root is one
        std::vector<Leaf4> leaves4;  // a quad's leaf child at place is leaves4[place]
        std::vector<uint32_t> leaf_places;
        std::vector<Node> leaf_boxes;
        double magnitude = 0.0;  // largest coordinate of the boxes
        void build(const std::vector<Box>& boxes, const std::vector<uint32_t>& places);
        // The list places whose boxes the ray meets, widened by widen;
        // false when there are more than out holds.
        bool gather_ray(const Ray& ray, double widen, uint32_t* out, size_t& n) const;
        // The same through the quads in floats, and through the pairs in
        // doubles.
        bool gather_packed(const float_boxes::Held_Ray4& packed, uint32_t* out, size_t& n) const;
        bool gather_double(const Ray& ray, double margin, uint32_t* out, size_t& n) const;
        void build_quads();
        bool gather_point(const Vector& point, uint32_t* out, size_t& n) const;
    };

    // The widening of the ray boxes for this ray; false when they cannot be
    // trusted for it.
    bool widening(const Ray& ray, double& widen) const;
    bool widening_in_full(const Ray& ray, double off_unit, double& widen) const;
    // Rays from within fast_reach_ of the origin and no further than
    // fast_off_unit_ from unit length need no widening.
    void set_fast_widening();
    double fast_reach_ = -1.0;
    double fast_off_unit_ = -1.0;
    // Adds the counts of the tree's members that are not among the places.
    void add_skipped(Statistics& stats, const uint32_t* places, size_t n) const;
    // Calls f on the members of two ascending lists of places, merged.
    template <class F>
    static bool merged(const std::vector<Record*>& members, const uint32_t* a, size_t na,
                       const std::vector<uint32_t>& b, F&& f);
    // The same, f taking the place too.
    template <class F>
    static void merged_places(const uint32_t* a, size_t na, const std::vector<uint32_t>& b, F&& f);

    std::vector<Record*> members_;   // in list order
    std::vector<Shape*> triangles_;  // by list place: the member's plain triangle, or null
    bool all_plain_triangles_ = false;
    bool opaque_owners_ = false;
    // The ray test: the members in the tree, those every ray tests, and for
    // each of the former the class of what skipping it adds.
    Tree ray_tree_;
    std::vector<uint32_t> ray_always_;
    std::vector<uint32_t> count_class_;  // by list place; only the tree's members
    std::vector<Counts> classes_;
    Counts tree_counts_{};  // the sum over the tree's members
    // The counters some class adds to, as places in Counts and as members.
    std::vector<uint32_t> live_;
    std::vector<int64_t Statistics::*> live_counter_;
    double pad_ = 0.0;
    double magnitude_ = 0.0;  // of the members' shapes
    // The inside test.
    Tree inside_tree_;
    std::vector<uint32_t> inside_always_;
    Box inside_all_;  // where every member's inside test may be true
};

template <class F>
bool Member_Index::merged(const std::vector<Record*>& members, const uint32_t* a, size_t na,
                          const std::vector<uint32_t>& b, F&& f) {
    size_t i = 0, j = 0;
    const size_t nb = b.size();
    while (i < na || j < nb) {
        const uint32_t place = j == nb || (i < na && a[i] < b[j]) ? a[i++] : b[j++];
        if (f(members[place])) return true;
    }
    return false;
}

template <class F>
void Member_Index::merged_places(const uint32_t* a, size_t na, const std::vector<uint32_t>& b,
                                 F&& f) {
    if (b.empty()) {
        for (size_t i = 0; i < na; ++i) f(a[i]);
        return;
    }
    size_t i = 0, j = 0;
    const size_t nb = b.size();
    while (i < na || j < nb) f(j == nb || (i < na && a[i] < b[j]) ? a[i++] : b[j++]);
}

template <class Visit>
bool Member_Index::each_reached(const Ray& ray, Statistics& stats, Visit&& visit) const {
    double widen = 0.0;
    if (!widening(ray, widen)) return false;
    std::array<uint32_t, GATHERED> places;
    size_t n = 0;
    if (!ray_tree_.gather_ray(ray, widen, places.data(), n)) return false;
    sort_places(places.data(), n);
    add_skipped(stats, places.data(), n);
    merged_places(places.data(), n, ray_always_,
                  [&](uint32_t place) { visit(members_[place], triangles_[place]); });
    return true;
}

template <class Visit>
bool Member_Index::each_reached_unordered(const Ray& ray, Statistics& stats, Visit&& visit) const {
    double widen = 0.0;
    if (!widening(ray, widen)) return false;
    std::array<uint32_t, GATHERED> places;
    size_t n = 0;
    if (!ray_tree_.gather_ray(ray, widen, places.data(), n)) return false;
    add_skipped(stats, places.data(), n);
    for (size_t i = 0; i < n; ++i) visit(places[i], triangles_[places[i]]);
    for (const uint32_t place : ray_always_) visit(place, triangles_[place]);
    return true;
}

template <class Holds>
Member_Index::Answer Member_Index::any_holds(const Vector& point, Holds&& holds) const {
    if (!vector_finite(point)) return Answer::UNKNOWN;
    std::array<uint32_t, GATHERED> places;
    size_t n = 0;
    if (!inside_tree_.gather_point(point, places.data(), n)) return Answer::UNKNOWN;
    sort_places(places.data(), n);
    return merged(members_, places.data(), n, inside_always_, holds) ? Answer::YES : Answer::NO;
}
