/*
 * Finds the hits of two neighbouring pixels together and shades them one after the other. find
 * leaves hits and shadow candidates in the members for trace to use, so both pixels must be traced
 * before the next find.
 */
#include "render/pixel_pairs.h"

#include "render/accel/accel.h"
#include "scene/scene.h"

Pixel_Pairs::Pixel_Pairs(const Trace_Function& trace_function, const Trace_Context& ctx) {
    using Plain = void (*)(Ray&, Colour&, Trace_Context&);
    // target gives null unless the function holds a plain pointer of exactly this type, so a
    // lambda around the tracer turns pairs off.
    const Plain* tracer = trace_function.target<Plain>();
    usable_ = tracer != nullptr && *tracer == &::trace && ctx.scene.accel != nullptr &&
              ctx.scene.accel->pairable;
}

void Pixel_Pairs::find(const Line_Rays& rays, int x, Ray& primary, Trace_Context& ctx) {
    x_ = x;
    set_pixel_ray(primary, rays, x);
    second_.origin = primary.origin;
    set_pixel_ray(second_, rays, x + 1);
    // The second ray is a primary ray too: the shapes' caches for the view
    // point hold for it.
    Trace_Context second_ctx = ctx;
    second_ctx.primary_ray = &second_;
    const std::array<std::optional<bool>, 2> found = ctx.scene.accel->nearest_hit_pair(
        {&primary, &second_}, {&found_[0].hit, &found_[1].hit}, {&ctx, &second_ctx});
    std::array<const Intersection*, 2> hits{};
    for (size_t k = 0; k < 2; ++k) {
        found_[k].found = found[k];
        found_[k].shadow = &shadows_[k];
        // An empty result counts as no hit here, but found_ keeps the difference.
        if (found[k].value_or(false)) hits[k] = &found_[k].hit;
    }
    gather_pair_shadows(hits, shadows_, candidates_, ctx);
}

void Pixel_Pairs::trace(const Line_Rays& rays, int k, Ray& primary, Colour& result,
                        Trace_Context& ctx) {
    // find left primary on pixel x_, so only k = 1 reloads it: with x_ = 6, column 7.
    if (k != 0) set_pixel_ray(primary, rays, x_ + k);
    ctx.trace_level = 0;
    trace_found(primary, result, ctx, found_[static_cast<size_t>(k)]);
}
