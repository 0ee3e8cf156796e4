#include "render/shading.h"

#include <array>
#include <cmath>
#include <cstring>

#include "scene/scene.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/intersection.h"
#include "geometry/direct_hit.h"
#include "geometry/member_hit.h"
#include "geometry/object.h"
#include "geometry/prioq.h"
#include "geometry/trace_context.h"
#include "render/accel/accel.h"
#include "texture/pattern.h"
#include "texture/texture.h"

namespace {

// colour += k x light colour, red, green and blue.
void add_light(Colour& colour, double k, const Colour& light_colour) {
    colour.red = colour.red + k * light_colour.red;
    colour.green = colour.green + k * light_colour.green;
    colour.blue = colour.blue + k * light_colour.blue;
}

// The eye ray mirrored about the normal turned towards it.
Vector phong_mirror(const Vector& d, const Vector& normal) {
    double h = vector_dot(d, normal);
    Vector n = normal;
    if (h >= 0.0)
        n = vector_scale(normal, -1.0);
    else
        h = -h;
    return {d.x + n.x * h * 2.0, d.y + n.y * h * 2.0, d.z + n.z * h * 2.0};
}

// Phong's highlight from w, the cosine between light and mirror.
void add_phong_light(const Texture& texture, double w, Colour& colour, const Colour& light_colour) {
    if (!(w >= 0.0)) {
        w = 0.0;  // also a zero light direction's 0/0
        // pow(+0, n) is +0 for every n > 0: no call for the lights behind.
        if (!(texture.phong_size > 0.0)) w = std::pow(w, texture.phong_size);
    } else if (texture.phong_size != 1.0) {
        w = std::pow(w, texture.phong_size);
    }
    add_light(colour, w * texture.phong, light_colour);
}

// The way from a point to a light: unit direction, distance and, for phong,
// the cosine with the mirror direction.
struct Light_Way {
    Vector direction;
    double distance = 0.0;
    double phong_cosine = 0.0;
};

double phong_cosine_of(const Vector& direction, const Vector& mirror) {
    return vector_dot(direction, mirror) / vector_length(direction);
}

void light_way(Light_Way& way, const Vector& centre, const Vector& point, const Vector* mirror) {
    const Vector d = vector_sub(centre, point);
    way.distance = vector_length(d);
    // A zero vector stays zero rather than turning into NaNs.
    way.direction = way.distance == 0.0 ? d : vector_scale(d, 1.0 / way.distance);
    if (mirror != nullptr) way.phong_cosine = phong_cosine_of(way.direction, *mirror);
}

// light_way for two lights at once, lane 0 the first: packed SSE2 doubles,
// each operation the scalar one, rounded the same.
void light_ways(std::array<Light_Way, 2>& ways, const Vector& first, const Vector& second,
                const Vector& point, const Vector* mirror) {
#if defined(__SSE2__)
    auto lanes = [](double a, double b) { return _mm_set_pd(b, a); };
    const __m128d dx = _mm_sub_pd(lanes(first.x, second.x), _mm_set1_pd(point.x));
    const __m128d dy = _mm_sub_pd(lanes(first.y, second.y), _mm_set1_pd(point.y));
    const __m128d dz = _mm_sub_pd(lanes(first.z, second.z), _mm_set1_pd(point.z));
    const __m128d distance = _mm_sqrt_pd(
        _mm_add_pd(_mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy)), _mm_mul_pd(dz, dz)));
    const __m128d k = _mm_div_pd(_mm_set1_pd(1.0), distance);
    const __m128d keep = _mm_cmpeq_pd(distance, _mm_setzero_pd());
    auto scaled = [&](__m128d v) {
        return _mm_or_pd(_mm_and_pd(keep, v), _mm_andnot_pd(keep, _mm_mul_pd(v, k)));
    };
    const __m128d lx = scaled(dx), ly = scaled(dy), lz = scaled(dz);
    alignas(16) double x[2], y[2], z[2], dist[2], cosine[2] = {0.0, 0.0};
    _mm_store_pd(x, lx);
    _mm_store_pd(y, ly);
    _mm_store_pd(z, lz);
    _mm_store_pd(dist, distance);
    if (mirror != nullptr) {
        const __m128d length = _mm_sqrt_pd(
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(lx, lx), _mm_mul_pd(ly, ly)), _mm_mul_pd(lz, lz)));
        const __m128d dot = _mm_add_pd(_mm_add_pd(_mm_mul_pd(lx, _mm_set1_pd(mirror->x)),
                                                  _mm_mul_pd(ly, _mm_set1_pd(mirror->y))),
                                       _mm_mul_pd(lz, _mm_set1_pd(mirror->z)));
        _mm_store_pd(cosine, _mm_div_pd(dot, length));
    }
    for (int i = 0; i < 2; i++) ways[i] = {{x[i], y[i], z[i]}, dist[i], cosine[i]};
#else
    light_way(ways[0], first, point, mirror);
    light_way(ways[1], second, point, mirror);
#endif
}

// The shadow test of a union or composite of plain triangles whose owners
// are opaque, without the queue. The queue pops the hits by depth and stops
// at the first one before the light, so that the light is stopped exactly
// when some hit lies there, and blocking_objects counts that one. A queue
// that overflows keeps its top, the least depth: when that lies before the
// light or beyond it, it decides alone; when it lies at the start, the
// queue's road decides what it kept (its tests counted aside, being counted
// already). The index vouches that every owner is opaque.
enum class Members_Shadow { NOT_TRIED, CLEAR, STOPS, COUNTED };
Members_Shadow plain_members_shadow(const Member_Index& index, Ray& light_ray, double distance,
                                    const Prioq& queue, Trace_Context& ctx) {
    if (!index.opaque_owners() || !prioq_empty(queue)) return Members_Shadow::NOT_TRIED;
    int hits = 0;
    double least = HUGE_VAL;
    bool before_light = false;
    auto test = [&](uint32_t, Shape* triangle) {
        double depth = 0.0;
        if (!triangle_hit(light_ray, static_cast<Triangle*>(triangle), depth, ctx)) return;
        ++hits;
        least = std::min(least, depth);
        before_light = before_light || blocks_light_at(depth, distance);
    };
    if (!index.each_reached_unordered(light_ray, ctx.stats, test)) return Members_Shadow::NOT_TRIED;
    if (!(hits < queue.max_entries || blocks_light_at(least, distance) ||
          least >= distance - SMALL_TOLERANCE))
        return Members_Shadow::COUNTED;
    if (!before_light) return Members_Shadow::CLEAR;
    count(ctx.stats.blocking_objects);
    return Members_Shadow::STOPS;
}

}  // namespace

// Whether one object stops the light; a transparent blocker filters
// light_colour on the way. Plain spheres, planes and triangles give their
// hits without a queue, in the order the queue would.
bool object_shadows(Scene_Object* o, Ray& light_ray, double distance, Colour& light_colour,
                    Prioq& queue, Trace_Context& ctx) {
    // True when the hit stops the light.
    auto stops = [&](const Intersection& hit) {
        if (blocks_light_at(hit.depth, distance)) {
            count(ctx.stats.blocking_objects);
            // The object that owns the hit decides (a composite has no
            // flag of its own); a hit without an owner stops the light.
            if (hit.object == nullptr || !hit.object->transparent) return true;
            filter_light(hit.object, light_colour, hit, ctx);
        }
        return false;
    };
    Direct_Hits direct;
    if (direct_hits(o, light_ray, direct, ctx)) {
        for (int k = 0; k < direct.count; k++)
            if (stops(direct.hit(k, light_ray))) return true;
        return false;
    }
    if (o->methods == nullptr || o->methods->every_intersection == nullptr) return false;
    const Member_Index* index = plain_members_index(o);
    const Members_Shadow tried = index != nullptr
                                     ? plain_members_shadow(*index, light_ray, distance, queue, ctx)
                                     : Members_Shadow::NOT_TRIED;
    if (tried == Members_Shadow::CLEAR || tried == Members_Shadow::STOPS)
        return tried == Members_Shadow::STOPS;
    if (tried == Members_Shadow::COUNTED) {
        // Its tests were counted: the queue's road counts its own aside.
        Statistics counted{};
        Trace_Context aside{ctx.scene,    counted,     ctx.noise,       ctx.random,     ctx.pool,
                            ctx.messages, ctx.quality, ctx.primary_ray, ctx.trace_level};
        o->methods->every_intersection(o, light_ray, queue, aside);
    } else {
        o->methods->every_intersection(o, light_ray, queue, ctx);
    }
    bool shadowed = false;
    while (!prioq_empty(queue)) {
        if (stops(*prioq_top(queue))) {
            shadowed = true;
            break;
        }
        prioq_pop(queue);
    }
    if (shadowed)
        while (!prioq_empty(queue)) prioq_pop(queue);
    return shadowed;
}

namespace {

// Runs the shadow test of one light, object by object in list order; true
// when an opaque object stops it. known: the structure's candidates for the
// ray, when they were gathered already.
bool in_shadow(Object* light, Ray& light_ray, double distance, Colour& light_colour, Prioq& queue,
               Trace_Context& ctx, const Accel::Candidates* known = nullptr) {
    auto blocks = [&](Scene_Object* o) {
        return object_shadows(o, light_ray, distance, light_colour, queue, ctx);
    };
    if (known != nullptr) return ctx.scene.accel->in_shadow_of(*known, ctx, blocks);
    if (ctx.scene.accel != nullptr)
        if (std::optional<bool> shadowed =
                ctx.scene.accel->in_shadow(light_ray, distance, light, ctx, blocks))
            return *shadowed;
    for (Scene_Object* o = ctx.scene.objects; o != nullptr; o = o->next_object) {
        count(ctx.stats.shadow_ray_tests);
        if (o != light && blocks(o)) return true;
    }
    return false;
}

// Whether the lights add anything to a surface of this texture.
bool takes_light(const Texture& texture) {
    return texture.diffuse != 0.0 || texture.specular != 0.0 || texture.phong != 0.0;
}

// Equal to the last bit, a zero's sign included.
bool same_bits(const Vector& a, const Vector& b) {
    return std::memcmp(&a, &b, sizeof(Vector)) == 0;
}

}  // namespace

void gather_pair_shadows(const std::array<const Intersection*, 2>& hits,
                         std::array<Known_Shadow, 2>& out,
                         std::array<Accel::Candidates, 2>& candidates, Trace_Context& ctx) {
    out[0].light = out[1].light = nullptr;
    Object* light = ctx.scene.light_sources;
    if (ctx.scene.accel == nullptr || ctx.quality <= 3 || light == nullptr ||
        light->next_light_source != nullptr || hits[0] == nullptr || hits[1] == nullptr)
        return;
    // The light rays as add_light_sources makes them.
    std::array<Ray, 2> rays{Ray(Unset_Ray{}), Ray(Unset_Ray{})};
    std::array<Light_Way, 2> ways;
    for (size_t k = 0; k < 2; ++k) {
        const Texture& texture = *hits[k]->object->texture;
        if (!takes_light(texture)) return;
        light_way(ways[k], light->centre, hits[k]->point, nullptr);
        if (ways[k].distance == 0.0) return;
        rays[k].origin = hits[k]->point;
        rays[k].direction = ways[k].direction;
        rays[k].quadric_terms_valid = 0;
    }
    if (!ctx.scene.accel->shadow_candidates({Accel::Light_Ray{rays[0], ways[0].distance, light},
                                             Accel::Light_Ray{rays[1], ways[1].distance, light}},
                                            ctx, candidates))
        return;
    for (size_t k = 0; k < 2; ++k)
        out[k] = Known_Shadow{light, hits[k]->point, ways[k].direction, ways[k].distance,
                              &candidates[k]};
}

void add_ambient(Object* object, const Colour& surface, Colour& colour) {
    const double ambient = object->texture->ambient;
    if (ambient == 0.0) return;
    const double opacity = 1.0 - surface.alpha;
    colour.red = colour.red + ambient * surface.red * opacity;
    colour.green = colour.green + ambient * surface.green * opacity;
    colour.blue = colour.blue + ambient * surface.blue * opacity;
}

void add_light_sources(Object* object, const Vector& point, const Ray& ray, const Vector& normal,
                       const Colour& surface, Colour& colour, Trace_Context& ctx,
                       const Known_Shadow* shadow) {
    const Texture& texture = *object->texture;
    if (!takes_light(texture)) return;
    Vector reversed;
    if (texture.specular != 0.0) reversed = vector_scale(ray.direction, -1.0);
    // What phong compares every light with is the same for all of them.
    Vector mirror;
    const bool phong = texture.phong > 0.0;
    if (phong) mirror = phong_mirror(ray.direction, normal);

    Prioq* queue = prioq_new(ctx.pool, PRIOQ_SLOTS);
    // One ray for every light, not even cleared once: clearing its 300 bytes
    // cost more than the shadow test of a light in the open. Each light sets
    // all that the shadow test reads (the quadric products are marked stale,
    // the stack of containing objects is empty). The second light of a pair
    // whose shadow tests are gathered together has a ray of its own.
    Ray light_ray{Unset_Ray{}};
    Ray second_ray{Unset_Ray{}};
    light_ray.origin = point;
    const bool shadows = ctx.quality > 3;
    auto shade = [&](Object* light, const Light_Way& way, Ray& ray,
                     const Accel::Candidates* known) {
        Colour light_colour = light->colour;
        // A light at the point itself has no direction: it adds nothing.
        if (way.distance == 0.0) return;
        ray.direction = way.direction;
        ray.quadric_terms_valid = 0;
        if (shadows && in_shadow(light, ray, way.distance, light_colour, *queue, ctx, known))
            return;
        if (phong) add_phong_light(texture, way.phong_cosine, colour, light_colour);
        if (texture.specular > 0.0)
            add_specular(object, ray, reversed, normal, colour, light_colour);
        if (texture.diffuse > 0.0)
            add_diffuse(object, ray, normal, colour, light_colour, surface, ctx);
    };
    // Both shadow tests of a pair gathered in one walk of the structure,
    // then run in turn; nothing the gathering does shows but in the
    // intersection-test counters.
    auto shade_pair = [&](Object* first, Object* second, const std::array<Light_Way, 2>& ways) {
        if (shadows && ctx.scene.accel != nullptr && ways[0].distance != 0.0 &&
            ways[1].distance != 0.0) {
            second_ray.origin = point;
            light_ray.direction = ways[0].direction;
            light_ray.quadric_terms_valid = 0;
            second_ray.direction = ways[1].direction;
            second_ray.quadric_terms_valid = 0;
            std::array<Accel::Candidates, 2> known;
            if (ctx.scene.accel->shadow_candidates(
                    {Accel::Light_Ray{light_ray, ways[0].distance, first},
                     Accel::Light_Ray{second_ray, ways[1].distance, second}},
                    ctx, known)) {
                shade(first, ways[0], light_ray, &known[0]);
                shade(second, ways[1], second_ray, &known[1]);
                return;
            }
        }
        shade(first, ways[0], light_ray, nullptr);
        shade(second, ways[1], light_ray, nullptr);
    };
    // The ways to the lights two at a time, ahead of their shadow tests, so
    // that their roots and divisions overlap instead of waiting one by one.
    std::array<Light_Way, 2> ways;
    for (Object* light = ctx.scene.light_sources; light != nullptr;) {
        Object* second = light->next_light_source;
        if (second == nullptr) {
            if (shadow != nullptr && shadow->light == light && same_bits(shadow->point, point)) {
                // What light_way gives from the same light and point.
                ways[0].direction = shadow->direction;
                ways[0].distance = shadow->distance;
                if (phong) ways[0].phong_cosine = phong_cosine_of(ways[0].direction, mirror);
                shade(light, ways[0], light_ray, shadow->candidates);
            } else {
                light_way(ways[0], light->centre, point, phong ? &mirror : nullptr);
                shade(light, ways[0], light_ray, nullptr);
            }
            break;
        }
        light_ways(ways, light->centre, second->centre, point, phong ? &mirror : nullptr);
        shade_pair(light, second, ways);
        light = second->next_light_source;
    }
    prioq_free(ctx.pool, queue);
}

void make_light_ray(Object* light, double& distance, Ray& light_ray, const Vector& point) {
    Light_Way way;
    light_way(way, light->centre, point, nullptr);
    light_ray.origin = point;
    light_ray.quadric_terms_valid = 0;
    light_ray.direction = way.direction;
    distance = way.distance;
}

void filter_light(Object* blocking, Colour& light_colour, const Intersection& hit,
                  Trace_Context& ctx) {
    Colour filter;
    texture_colour(filter, blocking, hit.point, ctx);
    light_colour.red = light_colour.red * (filter.red * filter.alpha);
    light_colour.green = light_colour.green * (filter.green * filter.alpha);
    light_colour.blue = light_colour.blue * (filter.blue * filter.alpha);
}

void add_phong(Object* object, const Ray& light_ray, const Ray& ray, const Vector& normal,
               Colour& colour, const Colour& light_colour) {
    const Vector r = phong_mirror(ray.direction, normal);
    const Vector& l = light_ray.direction;
    add_phong_light(*object->texture, vector_dot(l, r) / vector_length(l), colour, light_colour);
}

void add_specular(Object* object, const Ray& light_ray, const Vector& reversed_direction,
                  const Vector& normal, Colour& colour, const Colour& light_colour) {
    const Texture& texture = *object->texture;
    const Vector& e = reversed_direction;
    const Vector& l = light_ray.direction;
    const Vector half{(e.x + l.x) * 0.5, (e.y + l.y) * 0.5, (e.z + l.z) * 0.5};
    double c = vector_dot(half, normal) / (vector_length(normal) * vector_length(half));
    if (!(c >= 0.0)) {
        c = 0.0;  // also 0/0 when the light faces the eye exactly
        // pow(+0, n) is +0 for every n > 0.
        if (texture.roughness != 1.0) {
            const double exponent = 1.0 / texture.roughness;
            if (!(exponent > 0.0)) c = std::pow(c, exponent);
        }
    } else if (texture.roughness != 1.0) {
        c = std::pow(c, 1.0 / texture.roughness);
    }
    add_light(colour, c * texture.specular, light_colour);
}

void add_diffuse(Object* object, const Ray& light_ray, const Vector& normal, Colour& colour,
                 const Colour& light_colour, const Colour& surface, Trace_Context& ctx) {
    const Texture& texture = *object->texture;
    double i = vector_dot(normal, light_ray.direction);
    if (i < 0.0) i = -i;
    if (texture.brilliance != 1.0) i = std::pow(i, texture.brilliance);
    const int r = ctx.random.next();
    // The draw is taken either way. With no randomness its share is
    // q x (+-0) for q in [0, 1]: that zero itself, without the division.
    const double randomness = texture.randomness;
    const double jitter = randomness == 0.0 ? randomness : ((r & 32767) / 32767.0) * randomness;
    i = i * texture.diffuse - jitter;
    i = i * (1.0 - surface.alpha);
    colour.red = colour.red + i * surface.red * light_colour.red;
    colour.green = colour.green + i * surface.green * light_colour.green;
    colour.blue = colour.blue + i * surface.blue * light_colour.blue;
}

void add_fog(double depth, const Colour& fog_colour, double fog_distance, Colour& colour) {
    const double k = std::exp(-depth / fog_distance);
    colour.red = k * colour.red + (1.0 - k) * fog_colour.red;
    colour.green = k * colour.green + (1.0 - k) * fog_colour.green;
    colour.blue = k * colour.blue + (1.0 - k) * fog_colour.blue;
}
