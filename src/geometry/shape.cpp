#include "geometry/shape.h"

#include "core/intersection.h"
#include "geometry/prioq.h"
#include "geometry/trace_context.h"

bool nearest_intersection(Record* record, Ray& ray, Intersection& result, Trace_Context& ctx) {
    Prioq* queue = prioq_new(ctx.pool, PRIOQ_SLOTS);
    bool found = false;
    if (record->methods->every_intersection(record, ray, *queue, ctx)) {
        if (Intersection* top = prioq_top(*queue)) {
            result = *top;
            found = true;
        }
    }
    prioq_free(ctx.pool, queue);
    return found;
}
