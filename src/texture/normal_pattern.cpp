// The normal patterns: a push vector from the point, added to the unit normal,
// which is then made unit length again.
#include "texture/normal_pattern.h"

#include <cmath>

#include "texture/noise.h"
#include "texture/pattern_context.h"
#include "texture/texture.h"

namespace {

// The ten waves from the fixed centres. With per_source_frequency each source
// has its own frequency and an amplitude inversely proportional to it (WAVES);
// otherwise all share the texture's frequency (RIPPLES).
Vector add_waves(Vector n, const Vector& p, const Texture& texture, const Noise_Tables& noise,
                 bool per_source_frequency) {
    for (int i = 0; i < 10; i++) {
        Vector d = vector_sub(p, noise.wave_sources[i]);
        double l2 = vector_dot(d, d);
        if (l2 == 0.0) l2 = 1.0;
        double l = std::sqrt(l2);
        double s;
        if (per_source_frequency) {
            double f = noise.wave_frequencies[i];
            s = sine_wave(l * texture.frequency * f + texture.phase, noise) * texture.bump_amount /
                f;
        } else {
            s = sine_wave(l * texture.frequency + texture.phase, noise) * texture.bump_amount;
        }
        n = vector_add(n, vector_scale(d, s / l / 10.0));
    }
    return n;
}

Vector wrinkles_push(const Vector& p, const Noise_Tables& noise, Statistics& stats) {
    Vector w{0.0, 0.0, 0.0};
    double s = 1.0;
    for (int i = 0; i < 10; i++) {
        Vector v;
        DNoise(v, p.x * s, p.y * s, p.z * s, noise, stats);
        w.x = w.x + std::fabs(v.x / s);
        w.y = w.y + std::fabs(v.y / s);
        w.z = w.z + std::fabs(v.z / s);
        s = s * 2.0;
    }
    return w;
}

}  // namespace

void pattern_normal(Vector& result, const Texture& texture, int16_t pattern, const Vector& point,
                    const Vector& normal, const Pattern_Context& ctx) {
    double bump = texture.bump_amount;
    bool needs_amount =
        pattern == WRINKLES_PATTERN || pattern == BUMPS_PATTERN || pattern == DENTS_PATTERN;
    if (needs_amount && bump == 0.0) {
        result = normal;
        return;
    }

    Vector p = point;
    if (texture.texture_transformation != nullptr)
        inverse_transform_point(p, point, *texture.texture_transformation);

    const Noise_Tables& noise = ctx.noise;
    Vector n = normal;
    switch (pattern) {
        case WAVES_PATTERN:
            n = add_waves(n, p, texture, noise, true);
            break;
        case RIPPLES_PATTERN:
            n = add_waves(n, p, texture, noise, false);
            break;
        case WRINKLES_PATTERN:
            n = vector_add(n, vector_scale(wrinkles_push(p, noise, ctx.stats), bump));
            break;
        case BUMPS_PATTERN: {
            Vector v;
            DNoise(v, p.x, p.y, p.z, noise, ctx.stats);
            n = vector_add(n, vector_scale(v, bump));
            break;
        }
        case DENTS_PATTERN: {
            double k = Noise(p.x, p.y, p.z, noise, ctx.stats);
            k = k * k * k * bump;
            Vector v;
            DNoise(v, p.x, p.y, p.z, noise, ctx.stats);
            n = vector_add(n, vector_scale(v, k));
            break;
        }
    }

    // A push that cancels the normal (or overflows it) has no direction to
    // give: keep the geometric normal.
    double length = vector_length(n);
    if (length == 0.0 || !std::isfinite(length)) {
        result = normal;
        return;
    }
    result = {n.x / length, n.y / length, n.z / length};
}
