/*
 * Lends out queues that give the nearest hit first. prioq_init_pool must run before prioq_new,
 * which unlinks a queue from the free list until prioq_free links it back. Inserting and popping
 * each change one slot, then leave prioq_check to restore the heap order.
 */
#include "geometry/prioq.h"

#include <utility>

#include "core/error.h"

void prioq_init_pool(Prioq_Pool& pool) {
    pool.queues.clear();
    pool.free_list = nullptr;
    for (int i = 0; i < PRIOQ_POOL_SIZE; i++) {
        pool.queues.push_back(std::make_unique<Prioq>());
        Prioq* q = pool.queues.back().get();
        q->next_free = pool.free_list;
        pool.free_list = q;
    }
}

Prioq* prioq_new(Prioq_Pool& pool, uint16_t size) {
    if (size > PRIOQ_SLOTS) return nullptr;
    if (pool.free_list == nullptr) throw Fatal_Error(Fatal_Kind::FAILURE, "\nOut of prioqs");
    Prioq* q = pool.free_list;
    pool.free_list = q->next_free;
    q->next_free = nullptr;
    q->max_entries = size;
    // Resetting the count is enough: entries left by the last user lie beyond it and are not read.
    q->current_entry = 0;
    return q;
}

void prioq_free(Prioq_Pool& pool, Prioq* q) {
    q->next_free = pool.free_list;
    pool.free_list = q;
}

void prioq_insert(Prioq& q, const Intersection& e) {
    // A full queue overwrites its last occupied slot instead of growing.
    uint16_t previous = q.current_entry;
    q.current_entry = static_cast<uint16_t>(q.current_entry + 1);
    // With slot 0 unused, a size of 4 holds 3 hits.
    if (q.current_entry >= q.max_entries) q.current_entry = previous;
    q.queue_entries[q.current_entry] = e;
    prioq_check(q, q.current_entry);
}

Intersection* prioq_top(Prioq& q) {
    if (q.current_entry == 0) return nullptr;
    return &q.queue_entries[1];
}

bool prioq_empty(const Prioq& q) { return q.current_entry == 0; }

void prioq_pop(Prioq& q) {
    if (q.current_entry == 0) return;
    q.queue_entries[1] = q.queue_entries[q.current_entry];
    q.current_entry = static_cast<uint16_t>(q.current_entry - 1);
    prioq_check(q, 1);
}

// Sinks or lifts the entry in slot i until its children and parent are in order; slot 5 has parent
// 2 and children 10 and 11.
void prioq_check(Prioq& q, unsigned i) {
    auto& e = q.queue_entries;
    unsigned left = 2 * i;
    if (left < q.max_entries && left <= q.current_entry) {
        unsigned c = left;
        // Ties go to the right child.
        if (left + 1 <= q.current_entry && e[left + 1].depth <= e[left].depth) c = left + 1;
        if (e[c].depth < e[i].depth) {
            std::swap(e[c], e[i]);
            prioq_check(q, c);
        }
    }
    if (i >= 2) {
        unsigned p = i / 2;
        if (e[i].depth < e[p].depth) {
            std::swap(e[i], e[p]);
            prioq_check(q, p);
        }
    }
}
