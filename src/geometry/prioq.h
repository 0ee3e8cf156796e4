#pragma once
// Binary min-heaps of intersections ordered by depth, taken from and returned
// to a fixed pool built once before rendering. Tracing never allocates a queue.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/intersection.h"

inline constexpr int PRIOQ_POOL_SIZE = 20;
inline constexpr int PRIOQ_SLOTS = 128;

struct Prioq {
    Prioq* next_free = nullptr;
    std::array<Intersection, PRIOQ_SLOTS> queue_entries{};  // slot 0 unused, top is slot 1
    uint16_t current_entry = 0;
    uint16_t max_entries = 0;
};

struct Prioq_Pool {
    std::vector<std::unique_ptr<Prioq>> queues;  // owns the 20 queues
    Prioq* free_list = nullptr;
};

void prioq_init_pool(Prioq_Pool& pool);
// Size above PRIOQ_SLOTS returns null and takes nothing; an empty pool ends
// the run with "\nOut of prioqs" (status 1).
Prioq* prioq_new(Prioq_Pool& pool, uint16_t size);
void prioq_free(Prioq_Pool& pool, Prioq* q);
void prioq_insert(Prioq& q, const Intersection& e);
Intersection* prioq_top(Prioq& q);
bool prioq_empty(const Prioq& q);
void prioq_pop(Prioq& q);
void prioq_check(Prioq& q, unsigned slot);
