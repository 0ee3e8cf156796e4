/*
 * Checks a queue of intersections that keeps the nearest on top and comes from a fixed pool. The
 * pool must be initialised before a queue is taken from it.
 */
#include "geometry/prioq.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "driver/fatal_policy.h"

namespace {

Intersection at(double depth) {
    Intersection e;
    e.depth = depth;
    return e;
}

struct PrioqTest : testing::Test {
    Prioq_Pool pool;
    void SetUp() override { prioq_init_pool(pool); }
};

TEST_F(PrioqTest, PopsInOrderOfDepth) {
    Prioq* q = prioq_new(pool, 128);
    for (double d : {5.0, 3.0, 4.0, 1.0}) prioq_insert(*q, at(d));
    std::vector<double> out;
    while (!prioq_empty(*q)) {
        out.push_back(prioq_top(*q)->depth);
        prioq_pop(*q);
    }
    EXPECT_EQ(out, (std::vector<double>{1, 3, 4, 5}));
    // An emptied queue answers with null, so a caller has to check before reading the depth.
    EXPECT_EQ(prioq_top(*q), nullptr);
    prioq_free(pool, q);
}

TEST_F(PrioqTest, EqualDepthsKeepTheFirstInsertedOnTop) {
    Prioq* q = prioq_new(pool, 128);
    Intersection a = at(2.0), b = at(2.0);
    a.point.x = 1;
    b.point.x = 2;
    prioq_insert(*q, a);
    prioq_insert(*q, b);
    EXPECT_EQ(prioq_top(*q)->point.x, 1);
    prioq_free(pool, q);
}

// A queue of size 128 holds 127 entries. Once full, a further insert overwrites the last slot
// instead of growing, yet a nearer entry such as 0.5 still reaches the top.
TEST_F(PrioqTest, TheHundredAndTwentyEighthInsertReplacesTheLastSlot) {
    Prioq* q = prioq_new(pool, 128);
    for (int i = 0; i < 127; i++) prioq_insert(*q, at(100.0 + i));
    EXPECT_EQ(q->current_entry, 127);
    prioq_insert(*q, at(0.5));
    EXPECT_EQ(q->current_entry, 127);
    EXPECT_EQ(prioq_top(*q)->depth, 0.5);
    prioq_free(pool, q);
}

TEST_F(PrioqTest, SizeAboveTheSlotsIsRefusedAndTheTwentyFirstQueueIsFatal) {
    EXPECT_EQ(prioq_new(pool, 129), nullptr);
    // All 20 succeed, so the refused request above used up no queue.
    for (int i = 0; i < 20; i++) ASSERT_NE(prioq_new(pool, 128), nullptr);
    try {
        prioq_new(pool, 128);
        FAIL() << "expected the run to end";
    } catch (const Fatal_Error& e) {
        EXPECT_EQ(fatal_policy(e.kind).status, 1);
        EXPECT_EQ(e.message, "\nOut of prioqs");
    }
}

}  // namespace
