#include "render/scene_walk.h"

#include "core/console.h"
#include "core/statistics.h"
#include "geometry/csg.h"
#include "geometry/object.h"
#include "geometry/plane.h"
#include "geometry/prioq.h"
#include "geometry/quadric.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"
#include "core/ray.h"
#include "geometry/trace_context.h"
#include "scene/scene.h"
#include "texture/noise.h"
#include "texture/texture.h"

namespace {

// Nesting is bounded by the parser; the walks still stop at a depth no scene reaches.
constexpr int MAX_DEPTH = 10000;

bool texture_draws(const Texture* texture) {
    return texture != nullptr && !(texture->randomness == 0.0);
}

bool objects_draw(const Scene_Object* list, int depth) {
    if (depth > MAX_DEPTH) return true;
    for (const Scene_Object* o = list; o != nullptr; o = o->next_object) {
        if (o->kind == OBJECT_KIND && texture_draws(static_cast<const Object*>(o)->texture))
            return true;
        if (o->kind == COMPOSITE_KIND && objects_draw(static_cast<const Composite*>(o)->objects, depth + 1))
            return true;
    }
    return false;
}

// One test of each shape from the primary origin, on a ray the context takes
// for the primary ray: exactly the code path that fills the cache on first use.
class Cache_Filler {
  public:
    explicit Cache_Filler(Scene& scene, const Vector& origin)
        : ctx_{scene, stats_, noise_, random_, pool_, console_.out, 9, &ray_, 0} {
        ray_.origin = origin;
        ray_.direction = {0.0, 0.0, 1.0};
    }

    void shapes(Shape* list, int depth) {
        if (depth > MAX_DEPTH) return;
        for (Shape* s = list; s != nullptr; s = s->next_shape) shape(s, depth);
    }

    void objects(Scene_Object* list, int depth) {
        if (depth > MAX_DEPTH) return;
        for (Scene_Object* o = list; o != nullptr; o = o->next_object) {
            shapes(o->bounding_shapes, depth + 1);
            if (o->kind == OBJECT_KIND) {
                Shape* s = static_cast<Object*>(o)->shape;
                if (s != nullptr) shape(s, depth + 1);
            } else if (o->kind == COMPOSITE_KIND) {
                objects(static_cast<Composite*>(o)->objects, depth + 1);
            }
        }
    }

  private:
    void shape(Shape* s, int depth) {
        double d1, d2;
        ray_.quadric_terms_valid = 0;
        switch (s->kind) {
            case SPHERE_KIND: intersect_sphere(ray_, static_cast<Sphere*>(s), d1, d2, ctx_); break;
            case PLANE_KIND: intersect_plane(ray_, static_cast<Plane*>(s), d1, ctx_); break;
            case QUADRIC_KIND: intersect_quadric(ray_, static_cast<Quadric*>(s), d1, d2, ctx_); break;
            case TRIANGLE_KIND:
            case SMOOTH_TRIANGLE_KIND:
                intersect_triangle(ray_, static_cast<Triangle*>(s), d1, ctx_);
                break;
            case CSG_UNION_KIND:
            case CSG_INTERSECTION_KIND: shapes(static_cast<CSG_Shape*>(s)->shapes, depth + 1); break;
            default: break;
        }
    }

    Statistics stats_;
    Noise_Tables noise_;
    Random random_;
    Prioq_Pool pool_;
    Console console_;
    Ray ray_;
    Trace_Context ctx_;
};

}  // namespace

bool scene_uses_randomness(const Scene& scene) {
    if (objects_draw(scene.objects, 0)) return true;
    for (const Object* light = scene.light_sources; light != nullptr; light = light->next_light_source)
        if (texture_draws(light->texture)) return true;
    return false;
}

void fill_primary_ray_caches(Scene& scene, const Vector& origin) {
    Cache_Filler filler(scene, origin);
    filler.objects(scene.objects, 0);
}
