// OBJECT, COMPOSITE, the simple shapes and the CSG shapes.

#include <cstdio>

#include "core/console.h"
#include "geometry/csg.h"
#include "geometry/object.h"
#include "geometry/plane.h"
#include "geometry/quadric.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"
#include "geometry/triangle_object.h"
#include "parse/parser_core.h"
#include "scene/scene.h"
#include "texture/texture.h"

namespace {

// parse_simple_shape takes any keyword it does not list for a QUADRIC, so a keyword added here
// needs its own cases there.
bool is_simple_shape(int code) {
    return code == SPHERE_TOKEN || code == PLANE_TOKEN || code == TRIANGLE_TOKEN ||
           code == SMOOTH_TRIANGLE_TOKEN || code == QUADRIC_TOKEN;
}

bool is_csg(int code) {
    return code == UNION_TOKEN || code == INTERSECTION_TOKEN || code == DIFFERENCE_TOKEN;
}

bool is_csg_end(int code) {
    return code == END_UNION_TOKEN || code == END_INTERSECTION_TOKEN ||
           code == END_DIFFERENCE_TOKEN;
}

// The two plain colours and the colour map all count, whatever pattern the texture uses, and one
// non-zero alpha is enough.
bool has_transparent_colour(const Texture* t) {
    if (t->colour1.alpha != 0.0 || t->colour2.alpha != 0.0) return true;
    if (const Colour_Map* map = t->colour_map) {
        // The second bound keeps the index inside the entries array even if count were larger.
        for (int i = 0; i < map->count && i < COLOUR_MAP_ENTRIES; i++)
            if (map->entries[i].start_colour.alpha != 0.0 ||
                map->entries[i].end_colour.alpha != 0.0)
                return true;
    }
    return false;
}

}  // namespace

// The two arguments are the ends of a range of constant kinds; a caller that wants a single kind
// passes it twice. The statement then works on the copy instead of the declared record.
Record* Parser::copy_declared(int first_kind, int last_kind) {
    // parse_declare stores objects, composites and shapes as Record*, which is why this std::get
    // fits. It would throw for a kind stored under another type, such as a vector or a texture.
    Record* declared = std::get<Record*>(resolve_range(first_kind, last_kind).value);
    return allocate(first_kind == OBJECT_CONSTANT || first_kind == COMPOSITE_CONSTANT
                        ? "Cannot allocate object"
                        : "Cannot allocate shape",
                    [&] { return declared->methods->copy(declared, scene_.arena); });
}

// TRANSLATE, ROTATE, SCALE and INVERSE until the END keyword; a CSG shape
// accepts any of the three CSG END keywords.
void Parser::apply_shape_items(Record* r, int end_keyword, bool csg) {
    // Each item is applied as soon as it is read, so the order in the scene text is the order of
    // the transformations.
    for (;;) {
        get_token();
        if (transform_item(r, true)) continue;
        if (token_.code == end_keyword || (csg && is_csg_end(token_.code))) return;
        expected_error(end_keyword);
    }
}

// The keyword is already consumed. Next comes either the name of a declared shape of the same kind
// or the shape's numbers, which begin with a vector, and then the transformations up to the END
// keyword.
Shape* Parser::parse_simple_shape(int keyword) {
    int kind = 0, end_keyword = 0;
    switch (keyword) {
        case SPHERE_TOKEN:
            kind = SPHERE_CONSTANT;
            end_keyword = END_SPHERE_TOKEN;
            break;
        case PLANE_TOKEN:
            kind = PLANE_CONSTANT;
            end_keyword = END_PLANE_TOKEN;
            break;
        case TRIANGLE_TOKEN:
            kind = TRIANGLE_CONSTANT;
            end_keyword = END_TRIANGLE_TOKEN;
            break;
        case SMOOTH_TRIANGLE_TOKEN:
            // A smooth triangle closes with the same END keyword as a plain one, but its declared
            // names are looked up under a kind of their own.
            kind = SMOOTH_TRIANGLE_CONSTANT;
            end_keyword = END_TRIANGLE_TOKEN;
            break;
        default:
            kind = QUADRIC_CONSTANT;
            end_keyword = END_QUADRIC_TOKEN;
            break;
    }

    Shape* shape = nullptr;
    get_token();
    if (token_.code == IDENTIFIER_TOKEN) {
        shape = static_cast<Shape*>(copy_declared(kind, kind));
    } else if (token_.code == LEFT_ANGLE_TOKEN) {
        // The bracket was only looked at to tell numbers from a name; parse_vector needs it again
        // as the start of the first vector.
        unget_token();
        Record_Store& arena = scene_.arena;
        const char* no_memory = "Cannot allocate shape";
        Triangle* triangle = nullptr;
        switch (keyword) {
            case SPHERE_TOKEN: {
                Sphere* s = allocate(no_memory, [&] { return new_sphere(arena); });
                parse_vector(s->centre);
                set_sphere_radius(s, parse_float());
                shape = s;
                break;
            }
            case PLANE_TOKEN: {
                Plane* p = allocate(no_memory, [&] { return new_plane(arena); });
                parse_vector(p->normal_vector);
                set_plane_offset(p, parse_float());
                shape = p;
                break;
            }
            case TRIANGLE_TOKEN: {
                triangle = allocate(no_memory, [&] { return new_triangle(arena); });
                parse_vector(triangle->vertex_1);
                parse_vector(triangle->vertex_2);
                parse_vector(triangle->vertex_3);
                shape = triangle;
                break;
            }
            case SMOOTH_TRIANGLE_TOKEN: {
                Smooth_Triangle* t =
                    allocate(no_memory, [&] { return new_smooth_triangle(arena); });
                // Vertices and normals alternate in the text, so the normals wait here until all
                // three are known and can be handed over together.
                Vector n1, n2, n3;
                parse_vector(t->vertex_1);
                parse_vector(n1);
                parse_vector(t->vertex_2);
                parse_vector(n2);
                parse_vector(t->vertex_3);
                parse_vector(n3);
                set_vertex_normals(t, n1, n2, n3);
                triangle = t;
                shape = t;
                break;
            }
            default: {
                Quadric* q = allocate(no_memory, [&] { return new_quadric(arena); });
                parse_vector(q->square_terms);
                parse_vector(q->mixed_terms);
                parse_vector(q->linear_terms);
                q->constant = parse_float();
                note_square_terms(q);
                shape = q;
                break;
            }
        }
        // The pointer is null for other shapes and for a copy of a declared triangle, so only a
        // triangle read from numbers is computed here. It needs all three vertices and comes
        // before the transformations are applied. A degenerate triangle is reported and remembered
        // in degenerate_, and parsing goes on, so one run can report several.
        if (triangle && !compute_triangle(triangle)) {
            std::fprintf(console_.out, "Degenerate triangle on line %d.  Please remove.\n",
                         token_.line);
            degenerate_ = true;
        }
    } else {
        expected_error(LEFT_ANGLE_TOKEN);
    }
    apply_shape_items(shape, end_keyword, false);
    return shape;
}

Shape* Parser::parse_shape(Object* owner) {
    get_token();
    if (is_csg(token_.code)) return parse_csg(token_.code, owner);
    // The error names a single keyword, and QUADRIC stands for the whole set of shapes.
    if (!is_simple_shape(token_.code)) expected_error(QUADRIC_TOKEN);
    Shape* shape = parse_simple_shape(token_.code);
    // parse_csg sets the parent itself, while parse_simple_shape leaves it to its callers.
    shape->parent = owner;
    return shape;
}

CSG_Shape* Parser::parse_csg(int keyword, Object* owner) {
    // This lives until the call returns, so it also spans the recursive calls for CSG shapes
    // inside this one.
    Nesting nesting(*this);
    const char* no_memory = "Cannot allocate shape";
    // A difference is built as an intersection: A minus B is A intersected with the inverse of B.
    // The inverting is done below as the shapes are added.
    CSG_Shape* csg = keyword == UNION_TOKEN
                         ? allocate(no_memory, [&] { return new_csg_union(scene_.arena); })
                         : allocate(no_memory, [&] { return new_csg_intersection(scene_.arena); });
    csg->parent = owner;
    const bool difference = keyword == DIFFERENCE_TOKEN;
    for (;;) {
        get_token();
        Shape* shape = nullptr;
        if (is_csg(token_.code)) {
            // A nested CSG shape gets the owning object as its parent, not the CSG shape around
            // it.
            shape = parse_csg(token_.code, owner);
        } else if (is_simple_shape(token_.code)) {
            shape = parse_simple_shape(token_.code);
            shape->parent = owner;
        } else if (token_.code == IDENTIFIER_TOKEN) {
            // The declared shape takes the place of everything read so far.
            csg =
                static_cast<CSG_Shape*>(copy_declared(INTERSECTION_CONSTANT, DIFFERENCE_CONSTANT));
            csg->parent = owner;
            set_parent(csg, owner);
            continue;
        } else {
            // Anything else belongs to the transformations or is the END keyword, so it goes back
            // for apply_shape_items to read.
            unget_token();
            break;
        }
        // The first shape of a difference stays as it is and the later ones are inverted. With A,
        // B, C the list is empty at A and filled at B and C, giving A and not B and not C. The
        // test must therefore run before the shape is added. After a declared name it is the
        // copy's list that decides.
        if (difference && csg->shapes != nullptr) shape->methods->invert(shape);
        // The list is linked through the shape's own next_shape, so a shape can be in only one
        // shape list at a time.
        add_to_list(shape, shape->next_shape, csg->shapes);
    }
    int end_keyword = keyword == UNION_TOKEN          ? END_UNION_TOKEN
                      : keyword == INTERSECTION_TOKEN ? END_INTERSECTION_TOKEN
                                                      : END_DIFFERENCE_TOKEN;
    apply_shape_items(csg, end_keyword, true);
    return csg;
}

// BOUNDED is already consumed. The body may hold several shapes or none, and the owner is null
// when the bounds belong to a composite.
void Parser::parse_bounds(Shape*& bounding_shapes, Object* owner) {
    for (;;) {
        get_token();
        if (token_.code == END_BOUNDED_TOKEN) return;
        // parse_shape reads the shape keyword itself, so the token looked at here has to go back.
        unget_token();
        Shape* shape = parse_shape(owner);
        add_to_list(shape, shape->next_shape, bounding_shapes);
    }
}

Object* Parser::parse_object() {
    Object* object = nullptr;
    get_token();
    if (is_simple_shape(token_.code) || is_csg(token_.code)) {
        unget_token();
        // The object is made before its shape because the shape stores a pointer to it as its
        // parent.
        object = allocate("Cannot allocate object",
                          [&] { return new_object(scene_.arena, default_texture_); });
        Shape* shape = parse_shape(object);
        add_to_list(shape, shape->next_shape, object->shape);
    } else if (token_.code == IDENTIFIER_TOKEN) {
        object = static_cast<Object*>(copy_declared(OBJECT_CONSTANT, OBJECT_CONSTANT));
    } else {
        expected_error(QUADRIC_TOKEN);
    }

    // The lighting keywords change the object's texture in place, but never
    // the default texture every object starts from.
    auto own_texture = [&]() -> Texture* {
        // The first lighting keyword moves the object to a new texture. Later ones find a pointer
        // other than default_texture_ and change that same texture, so their values add up.
        if (object->texture == default_texture_)
            object->texture =
                allocate("Cannot allocate object", [&] { return new_texture(scene_.arena); });
        return object->texture;
    };
    // lighting_item takes a plain function pointer, which a capturing lambda cannot become. This
    // one captures nothing and gets the address of own_texture through the void pointer;
    // own_texture outlives the calls as a local of this function.
    auto own_texture_of = [](void* own) { return (*static_cast<decltype(own_texture)*>(own))(); };

    for (;;) {
        get_token();
        switch (token_.code) {
            case BOUNDED_TOKEN:
                parse_bounds(object->bounding_shapes, object);
                break;
            case COLOUR_TOKEN:
            case COLOR_TOKEN:
                parse_colour(object->colour);
                // The flag is only ever raised here, so an opaque colour does not clear what an
                // earlier texture or colour set.
                if (object->colour.alpha != 0.0) object->transparent = 1;
                break;
            case TEXTURE_TOKEN:
                // The body starts from the object's current texture, so a second TEXTURE adds to
                // the first. The result must be stored because parse_texture may return a
                // different texture.
                object->texture = parse_texture(object->texture);
                if (has_transparent_colour(object->texture)) object->transparent = 1;
                break;
            case LIGHT_SOURCE_TOKEN:
                object->light_source = 1;
                break;
            case END_OBJECT_TOKEN:
                return object;
            default:
                // Both helpers leave token_ alone when they return false, so the second one, and
                // then the error, still see the same keyword.
                if (lighting_item(own_texture_of, &own_texture) || transform_item(object, true))
                    break;
                expected_error(END_OBJECT_TOKEN);
        }
    }
}

// A plain triangle object is held in one record (triangle_object.h), in the
// room its Object and triangle took, when nothing else was made since.
Scene_Object* Parser::parse_placed_object() {
    Record_Store& arena = scene_.arena;
    const Record_Store::Mark mark = arena.mark();
    Object* object = parse_object();
    // Exactly two new records means the object and its triangle. With 10 records at the mark the
    // size must be 12; one more, such as a texture of the object's own, makes 13 and the object is
    // kept as read.
    if (!fits_triangle_object(object) || arena.size() != mark.records + 2) return object;
    // The object and its triangle lie in the room that rewind gives up, so both are copied out
    // first.
    const Object read = *object;
    const bool smooth = object->shape->kind == SMOOTH_TRIANGLE_KIND;
    Smooth_Triangle smooth_triangle;
    Triangle flat_triangle;
    if (smooth)
        smooth_triangle = *static_cast<Smooth_Triangle*>(object->shape);
    else
        flat_triangle = *static_cast<Triangle*>(object->shape);
    // If the store cannot go back to the mark, the object just read still stands and is returned.
    if (!arena.rewind(mark)) return object;
    const Triangle& triangle = smooth ? static_cast<const Triangle&>(smooth_triangle)
                                      : static_cast<const Triangle&>(flat_triangle);
    return allocate("Cannot allocate object",
                    [&] { return new_triangle_object(arena, read, triangle, look_); });
}

Composite* Parser::parse_composite() {
    Nesting nesting(*this);
    Composite* composite = nullptr;
    // The composite is made only when needed, so a body that opens with a declared name does not
    // allocate an empty one first.
    auto make = [&] {
        if (!composite)
            composite =
                allocate("Cannot allocate object", [&] { return new_composite(scene_.arena); });
    };
    for (bool members = true; members;) {
        get_token();
        switch (token_.code) {
            case OBJECT_TOKEN: {
                make();
                Scene_Object* placed = parse_placed_object();
                add_to_list<Scene_Object>(placed, placed->next_object, composite->objects);
                // The kind is tested before the cast because parse_placed_object may have returned
                // the one-record triangle form.
                if (placed->kind == OBJECT_KIND && static_cast<Object*>(placed)->light_source) {
                    Object* object = static_cast<Object*>(placed);
                    // A light source is in two lists at once, which works because each list has
                    // its own link field.
                    add_to_list(object, object->next_light_source, scene_.light_sources);
                }
                break;
            }
            case COMPOSITE_TOKEN: {
                make();
                Composite* member = parse_composite();
                add_to_list<Scene_Object>(member, member->next_object, composite->objects);
                break;
            }
            case IDENTIFIER_TOKEN:
                // The copy becomes the composite being built, and members after the name are added
                // to it.
                composite =
                    static_cast<Composite*>(copy_declared(COMPOSITE_CONSTANT, COMPOSITE_CONSTANT));
                break;
            default:
                unget_token();
                members = false;
        }
    }
    // A body with no members still gives a composite, so the loop below and the caller never see
    // null.
    make();

    for (;;) {
        get_token();
        switch (token_.code) {
            case BOUNDED_TOKEN:
                // The bounding shapes of a composite belong to no single object, hence the null
                // owner.
                parse_bounds(composite->bounding_shapes, nullptr);
                break;
            case END_COMPOSITE_TOKEN:
                return composite;
            default:
                if (transform_item(composite, true)) break;
                expected_error(END_COMPOSITE_TOKEN);
        }
    }
}
