// The keyword items that several statements take alike.

#include "geometry/shape.h"
#include "parse/parser_core.h"
#include "texture/texture.h"

// The caller has already read the keyword into token_. A false result leaves that token in place,
// so the caller can still compare it with its END keyword or report it. Going through the record's
// method table lets shapes, objects, composites and view points share these cases.
bool Parser::transform_item(Record* r, bool takes_inverse) {
    Vector v;
    switch (token_.code) {
        case TRANSLATE_TOKEN:
            parse_vector(v);
            r->methods->translate(r, v);
            return true;
        case ROTATE_TOKEN:
            parse_vector(v);
            r->methods->rotate(r, v);
            return true;
        case SCALE_TOKEN:
            parse_vector(v);
            r->methods->scale(r, v);
            return true;
        case INVERSE_TOKEN:
            // A view point passes false, so INVERSE there ends in its caller's error.
            if (!takes_inverse) return false;
            r->methods->invert(r);
            return true;
        default:
            return false;
    }
}

// The keyword picks a member pointer and, for two of them, a clamp: PHONGSIZE gives phong_size and
// clamp_phong_size. The callback decides which texture receives the value, so a caller can put off
// making a texture of its own until a change is certain.
bool Parser::lighting_item(Texture* (*texture_to_change)(void*), void* owner) {
    double Texture::*field = nullptr;
    double (*clamp)(double) = nullptr;
    switch (token_.code) {
        case AMBIENT_TOKEN:
            field = &Texture::ambient;
            break;
        case BRILLIANCE_TOKEN:
            field = &Texture::brilliance;
            break;
        case DIFFUSE_TOKEN:
            field = &Texture::diffuse;
            break;
        case IOR_TOKEN:
            field = &Texture::ior;
            break;
        case PHONG_TOKEN:
            field = &Texture::phong;
            break;
        case PHONGSIZE_TOKEN:
            field = &Texture::phong_size;
            clamp = clamp_phong_size;
            break;
        case REFLECTION_TOKEN:
            field = &Texture::reflection;
            break;
        case REFRACTION_TOKEN:
            field = &Texture::refraction;
            break;
        case ROUGHNESS_TOKEN:
            field = &Texture::roughness;
            clamp = clamp_roughness;
            break;
        case SPECULAR_TOKEN:
            field = &Texture::specular;
            break;
        default:
            return false;
    }
    // The value is read before the texture to change is made.
    double value = parse_float();
    if (clamp != nullptr) value = clamp(value);
    texture_to_change(owner)->*field = value;
    return true;
}
