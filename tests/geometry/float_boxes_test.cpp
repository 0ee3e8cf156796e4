// The packed float box test: its two roads give the same bits, and it lets
// through every box the double slab test, with the margin it was set up
// for, meets from the origin on. Seeded random boxes and rays, near the
// origin and far out, grazing the boxes' corners.
#include "geometry/float_boxes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "core/ray.h"
#include "support/test_context.h"

namespace {

struct Double_Box {
    std::array<double, 3> lo, hi;
};

// The double slab test, every side moved out by margin.
bool meets_double(const Double_Box& b, const Ray& ray, double margin) {
    const std::array<double, 3> o{ray.origin.x, ray.origin.y, ray.origin.z};
    const std::array<double, 3> d{ray.direction.x, ray.direction.y, ray.direction.z};
    double t0 = 0.0, t1 = HUGE_VAL;
    for (int a = 0; a < 3; ++a) {
        const double lo = b.lo[a] - margin, hi = b.hi[a] + margin;
        double ta = (lo - o[a]) / d[a], tb = (hi - o[a]) / d[a];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1) return false;
    }
    return true;
}

TEST(FloatBoxes, BothRoadsAgreeAndKeepEveryBoxTheDoubleTestMeets) {
    std::mt19937 random(31337);
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    };
    int met = 0, tests = 0;
    for (const double centre : {0.0, 3.0e4, -6.0e6}) {
        for (int n = 0; n < 4000; ++n) {
            std::array<Double_Box, 4> boxes;
            float_boxes::Boxes4 packed;
            double magnitude = 0.0;
            for (int l = 0; l < 4; ++l) {
                for (int a = 0; a < 3; ++a) {
                    const double lo = centre + uniform(-5.0, 5.0);
                    const double size = n % 5 == 0 ? 0.0 : uniform(0.0, 2.0);  // flat boxes too
                    boxes[l].lo[a] = lo;
                    boxes[l].hi[a] = lo + size;
                    packed.box[a * 8 + l] = float_boxes::below(lo);
                    packed.box[a * 8 + 4 + l] = float_boxes::above(lo + size);
                    magnitude = std::max({magnitude, std::fabs(lo), std::fabs(lo + size)});
                }
            }
            bool empty_lane = n % 7 == 0;  // an unused lane, met by no ray
            if (empty_lane)
                for (int a = 0; a < 3; ++a) {
                    packed.box[a * 8 + 3] = HUGE_VALF;
                    packed.box[a * 8 + 7] = -HUGE_VALF;
                }
            // At a corner of one box, from near or far, or from inside.
            const Double_Box& aim = boxes[static_cast<size_t>(n % 4)];
            const Vector corner{aim.lo[0], n % 2 == 0 ? aim.hi[1] : aim.lo[1], aim.hi[2]};
            const double reach = n % 3 == 0 ? 0.5 : 40.0;
            const Vector origin{corner.x + uniform(-reach, reach),
                                corner.y + uniform(-reach, reach),
                                corner.z + uniform(-reach, reach)};
            Vector direction = vector_normalize(vector_sub(corner, origin));
            if (n % 11 == 0) direction.x += 1e3;  // nearly along an axis
            direction = vector_normalize(direction);
            const Ray ray = make_ray(origin, direction);
            const double margin = n % 4 == 0 ? 0.0 : 1e-9 * magnitude;
            const double packed_margin = margin * (1.0 + 0x1p-20) + 0x1p-21 * magnitude + 1e-30;
            const float_boxes::Ray4 r(ray, packed_margin);
            const float_boxes::Held_Ray4 held(ray, packed_margin);
            ASSERT_EQ(held.usable, r.usable);
            if (!r.usable) continue;
            const unsigned bits = float_boxes::meets4(packed, r);
            ASSERT_EQ(bits, float_boxes::meets4_by_lane(packed, r)) << centre << " " << n;
            ASSERT_EQ(bits, float_boxes::Held_Ray4(r).meets(packed)) << centre << " " << n;
            ASSERT_EQ(bits, held.meets(packed)) << centre << " " << n;
            for (int l = 0; l < 4; ++l) {
                if (empty_lane && l == 3) {
                    EXPECT_EQ(bits & 8u, 0u);
                    continue;
                }
                ++tests;
                if (!meets_double(boxes[static_cast<size_t>(l)], ray, margin)) continue;
                ++met;
                ASSERT_NE(bits & (1u << l), 0u) << centre << " " << n << " lane " << l;
            }
        }
    }
    EXPECT_GT(met, tests / 8);
}

// Rays too near an axis, or from too far out, are left to the double test.
TEST(FloatBoxes, RaysFloatsCannotTakeAreRefused) {
    const struct {
        Vector origin, direction;
        bool usable;
    } cases[] = {
        {{0.0, 0.0, 0.0}, {0.6, 0.0, 0.8}, false},    {{0.0, 0.0, 0.0}, {1.0, 1e-40, 0.0}, false},
        {{1e31, 0.0, 0.0}, {0.6, 0.48, 0.64}, false}, {{0.0, NAN, 0.0}, {0.6, 0.48, 0.64}, false},
        {{1.0, 2.0, 3.0}, {0.6, 0.48, 0.64}, true},   {{-1e6, 2.0, 3.0}, {-0.6, 0.48, -0.64}, true},
    };
    for (const auto& c : cases) {
        const Ray ray = make_ray(c.origin, c.direction);
        EXPECT_EQ(float_boxes::Ray4(ray, 1e-6).usable, c.usable)
            << c.origin.x << " " << c.direction.y;
        EXPECT_EQ(float_boxes::Held_Ray4(ray, 1e-6).usable, c.usable)
            << c.origin.x << " " << c.direction.y;
    }
}

}  // namespace
