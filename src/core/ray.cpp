/*
 * Multiplies out the parts of a quadric test that depend on the ray alone.
 */
#include "core/ray.h"

void compute_quadric_terms(Ray& ray) {
    const Vector& o = ray.origin;
    const Vector& d = ray.direction;
    auto& t = ray.quadric_terms;
    t[0] = o.x * o.x;
    t[1] = o.y * o.y;
    t[2] = o.z * o.z;
    t[3] = d.x * d.x;
    t[4] = d.y * d.y;
    t[5] = d.z * d.z;
    t[6] = o.x * d.x;
    t[7] = o.y * d.y;
    t[8] = o.z * d.z;
    t[9] = o.x * o.y;
    t[10] = o.x * o.z;
    t[11] = o.y * o.z;
    t[12] = d.x * d.y;
    t[13] = d.x * d.z;
    t[14] = d.y * d.z;
    // From here on, the sums scale depth when xy, xz and yz are expanded along the ray.
    t[15] = o.y * d.x + o.x * d.y;
    t[16] = o.z * d.x + o.x * d.z;
    t[17] = o.z * d.y + o.y * d.z;
    ray.quadric_terms_valid = 1;
}
