// The statements of a scene besides OBJECT and COMPOSITE: VIEW_POINT, FOG and
// DECLARE.

#include "geometry/csg.h"
#include "geometry/object.h"
#include "geometry/view_point.h"
#include "parse/parser_core.h"
#include "scene/scene.h"
#include "texture/texture.h"

// Items take effect in the order written. LOOK_AT and the transformations are given the view point
// as it stands at that moment, not as it will be at the END keyword.
void Parser::parse_view_point(View_Point& vp) {
    // A second VIEW_POINT starts again from the defaults.
    init_view_point(vp);
    for (;;) {
        get_token();
        Vector v;
        switch (token_.code) {
            case LOCATION_TOKEN:
                parse_vector(vp.location);
                break;
            case DIRECTION_TOKEN:
                parse_vector(vp.direction);
                break;
            case UP_TOKEN:
                parse_vector(vp.up);
                break;
            case RIGHT_TOKEN:
                parse_vector(vp.right);
                break;
            case SKY_TOKEN:
                parse_vector(vp.sky);
                break;
            case LOOK_AT_TOKEN:
                parse_vector(v);
                look_at(vp, v);
                break;
            case IDENTIFIER_TOKEN: {
                Record* declared = std::get<Record*>(resolve(VIEW_POINT_CONSTANT).value);
                // The whole declared view point is assigned over vp, so items read before the name
                // are lost and items after it adjust vp, not the declared record.
                vp = *static_cast<View_Point*>(declared);
                break;
            }
            case END_VIEW_POINT_TOKEN:
                return;
            default:
                if (transform_item(&vp, false)) break;
                expected_error(END_VIEW_POINT_TOKEN);
        }
    }
}

// Values go straight into the scene: an item left out keeps what the scene already holds, and a
// repeated item replaces the earlier one.
void Parser::parse_fog() {
    for (;;) {
        get_token();
        switch (token_.code) {
            case COLOUR_TOKEN:
                parse_colour(scene_.fog_colour);
                break;
            case FLOAT_TOKEN:
                // The number is taken from the token itself, not through parse_float, so a leading
                // plus or minus sign ends in the error below.
                scene_.fog_distance = token_.value;
                break;
            case END_FOG_TOKEN:
                return;
            default:
                expected_error(END_FOG_TOKEN);
        }
    }
}

void Parser::parse_declare() {
    get_token();
    if (token_.code != IDENTIFIER_TOKEN) expected_error(IDENTIFIER_TOKEN);
    // Saved now, because the tokens read for the value overwrite token_.
    const int16_t identifier = token_.identifier_number;
    // A negative result means the name is new; otherwise the existing entry is used again and its
    // value replaced at the end.
    int n = find_constant();
    if (n < 0) {
        constants_.count++;
        // The count is raised before the test and is also the new index, so the highest index used
        // is MAX_CONSTANTS and the table needs MAX_CONSTANTS + 1 entries.
        if (constants_.count == MAX_CONSTANTS + 1) parse_fatal("Too many constants");
        n = constants_.count;
        // The entry has its identifier but no value until the value is read.
        constants_.entries[static_cast<size_t>(n)] = Constant{identifier, NO_CONSTANT, {}};
    }

    get_token();
    if (token_.code != EQUALS_TOKEN) expected_error(EQUALS_TOKEN);

    Record_Store& arena = scene_.arena;
    int16_t kind = NO_CONSTANT;
    Constant_Value value;
    get_token();
    switch (token_.code) {
        case OBJECT_TOKEN:
            kind = OBJECT_CONSTANT;
            // This calls parse_object and not parse_placed_object, because copy_declared's result
            // is later cast to Object*, which the one-record triangle form would not suit.
            value = static_cast<Record*>(parse_object());
            break;
        case VIEW_POINT_TOKEN: {
            kind = VIEW_POINT_CONSTANT;
            View_Point* vp =
                allocate("Cannot allocate viewpoint", [&] { return new_view_point(arena); });
            parse_view_point(*vp);
            value = static_cast<Record*>(vp);
            break;
        }
        case LEFT_ANGLE_TOKEN: {
            unget_token();
            kind = VECTOR_CONSTANT;
            // The constant keeps only a pointer, so the vector is made in the scene's arena, where
            // it outlives this call. Floats and colours are handled alike.
            Vector* v = allocate("Cannot allocate vector", [&] { return arena.make<Vector>(); });
            parse_vector(*v);
            value = v;
            break;
        }
        case DASH_TOKEN:
        case PLUS_TOKEN:
        case FLOAT_TOKEN: {
            // The sign or number goes back so that parse_float reads the value from its first
            // token.
            unget_token();
            kind = FLOAT_CONSTANT;
            double* f = allocate("Cannot allocate float", [&] { return arena.make<double>(0.0); });
            *f = parse_float();
            value = f;
            break;
        }
        case COLOUR_TOKEN:
        case COLOR_TOKEN: {
            kind = COLOUR_CONSTANT;
            Colour* c = allocate("Cannot allocate colour", [&] { return arena.make<Colour>(); });
            parse_colour(*c);
            value = c;
            break;
        }
        case QUADRIC_TOKEN:
        case SPHERE_TOKEN:
        case PLANE_TOKEN:
        case TRIANGLE_TOKEN:
        case SMOOTH_TRIANGLE_TOKEN: {
            // parse_simple_shape moves token_ on, so the keyword is kept here. The kind chosen
            // must match the one parse_simple_shape looks up, or the name could not be used after
            // the same keyword.
            int keyword = token_.code;
            kind = keyword == QUADRIC_TOKEN    ? QUADRIC_CONSTANT
                   : keyword == SPHERE_TOKEN   ? SPHERE_CONSTANT
                   : keyword == PLANE_TOKEN    ? PLANE_CONSTANT
                   : keyword == TRIANGLE_TOKEN ? TRIANGLE_CONSTANT
                                               : SMOOTH_TRIANGLE_CONSTANT;
            value = static_cast<Record*>(parse_simple_shape(keyword));
            break;
        }
        case INTERSECTION_TOKEN:
        case UNION_TOKEN:
        case DIFFERENCE_TOKEN: {
            int keyword = token_.code;
            kind = keyword == INTERSECTION_TOKEN ? INTERSECTION_CONSTANT
                   : keyword == UNION_TOKEN      ? UNION_CONSTANT
                                                 : DIFFERENCE_CONSTANT;
            // A declared CSG shape has no object yet. When parse_csg copies it into an object, it
            // sets the owner on the copy.
            value = static_cast<Record*>(parse_csg(keyword, nullptr));
            break;
        }
        case COMPOSITE_TOKEN:
            kind = COMPOSITE_CONSTANT;
            value = static_cast<Record*>(parse_composite());
            break;
        case TEXTURE_TOKEN:
            kind = TEXTURE_CONSTANT;
            // An empty body returns the default texture itself, so the constant may share it.
            // parse_texture copies before a change, which keeps that sharing harmless to the
            // default.
            value = parse_texture(default_texture_);
            break;
        default:
            expected_error(OBJECT_TOKEN);
    }
    // The entry is filled only after the whole value is read, so a name being declared again keeps
    // its old value until then.
    constants_.entries[static_cast<size_t>(n)] = Constant{identifier, kind, value};
}
