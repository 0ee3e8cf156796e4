/*
 * Gathers a shape's ray hits in a queue borrowed from the pool and hands back the nearest.
 */
#include "geometry/shape.h"

#include "core/intersection.h"
#include "geometry/prioq.h"
#include "geometry/trace_context.h"

void insert_hits(Prioq& queue, Shape* shape, const Ray& ray, double d1, double d2) {
    prioq_insert(queue, hit_at(shape, ray, d1));
    if (d2 != d1) prioq_insert(queue, hit_at(shape, ray, d2));
}

bool nearest_intersection(Record* record, Ray& ray, Intersection& result, Trace_Context& ctx) {
    Prioq* queue = prioq_new(ctx.pool, PRIOQ_SLOTS);
    bool found = false;
    if (record->methods->every_intersection(record, ray, *queue, ctx)) {
        if (Intersection* top = prioq_top(*queue)) {
            // Copied before the queue is freed, since the next user of the queue may overwrite the
            // slot top points to.
            result = *top;
            found = true;
        }
    }
    prioq_free(ctx.pool, queue);
    return found;
}
