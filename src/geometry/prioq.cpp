// STUB: replaced by the queues' implementation.
#include "geometry/prioq.h"

void prioq_init_pool(Prioq_Pool&) {}
Prioq* prioq_new(Prioq_Pool&, uint16_t) { return nullptr; }
void prioq_free(Prioq_Pool&, Prioq*) {}
void prioq_insert(Prioq&, const Intersection&) {}
Intersection* prioq_top(Prioq&) { return nullptr; }
bool prioq_empty(const Prioq&) { return true; }
void prioq_pop(Prioq&) {}
void prioq_check(Prioq&, unsigned) {}
