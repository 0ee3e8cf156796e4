// TEXTURE bodies, colour maps, IMAGEMAP and texture transformations.

#include "parse/parser_core.h"
#include "picture/image.h"
#include "picture/picture_readers.h"
#include "scene/scene.h"
#include "texture/texture.h"

// The result is the starting texture itself when nothing changes it, a declared one when a name
// comes last, and otherwise a copy made in the arena. The caller has to store what is returned.
Texture* Parser::parse_texture(Texture* start) {
    // The body never changes the texture it starts from nor a declared one:
    // while `shared` is set, the first change works on a copy.
    Texture* t = start;
    bool shared = true;
    // Besides returning the texture, this redirects t to the copy. A case that has called it can
    // go on writing through t, and later calls in the same body return the same copy.
    auto change = [&]() -> Texture* {
        if (shared) {
            t = allocate("Cannot allocate object", [&] { return copy_texture(t, scene_.arena); });
            shared = false;
        }
        return t;
    };
    // lighting_item needs a plain function pointer, so this lambda captures nothing and reaches
    // change through the void pointer. The copy is then made only when a lighting keyword matches.
    auto change_of = [](void* own) { return (*static_cast<decltype(change)*>(own))(); };

    for (;;) {
        get_token();
        switch (token_.code) {
            case FLOAT_TOKEN:
                // A bare number in the body is the randomness; it goes back so that parse_float
                // can read it.
                unget_token();
                change()->randomness = parse_float();
                break;
            case FREQUENCY_TOKEN:
                change()->frequency = parse_float();
                break;
            case PHASE_TOKEN:
                change()->phase = parse_float();
                break;
            case TURBULENCE_TOKEN:
                change()->turbulence = parse_float();
                break;
            case ONCE_TOKEN:
                change()->once = 1;
                break;
            case BOZO_TOKEN:
                change()->colour_pattern = BOZO_PATTERN;
                break;
            case MARBLE_TOKEN:
                change()->colour_pattern = MARBLE_PATTERN;
                break;
            case WOOD_TOKEN:
                change()->colour_pattern = WOOD_PATTERN;
                break;
            case SPOTTED_TOKEN:
                change()->colour_pattern = SPOTTED_PATTERN;
                break;
            case AGATE_TOKEN:
                change()->colour_pattern = AGATE_PATTERN;
                break;
            case GRANITE_TOKEN:
                change()->colour_pattern = GRANITE_PATTERN;
                break;
            case CHECKER_TOKEN:
                change()->colour_pattern = CHECKER_PATTERN;
                // The colours come in pairs. With no pair the colours of the starting texture
                // stay, and a second pair replaces the first.
                for (;;) {
                    get_token();
                    if (token_.code != COLOUR_TOKEN) {
                        unget_token();
                        break;
                    }
                    // Writing through t is allowed here because change() above has already made it
                    // a private copy.
                    parse_colour(t->colour1);
                    get_token();
                    if (token_.code != COLOUR_TOKEN) expected_error(COLOUR_TOKEN);
                    parse_colour(t->colour2);
                }
                break;
            case GRADIENT_TOKEN:
                change()->colour_pattern = GRADIENT_PATTERN;
                parse_vector(t->gradient);
                break;
            case IMAGEMAP_TOKEN:
                parse_imagemap(change());
                break;
            case WAVES_TOKEN:
                change()->normal_pattern = WAVES_PATTERN;
                t->bump_amount = parse_float();
                // The phase after the bump amount is optional, so one token is looked at and put
                // back when it is something else.
                get_token();
                if (token_.code == PHASE_TOKEN)
                    t->phase = parse_float();
                else
                    unget_token();
                break;
            case RIPPLES_TOKEN:
                change()->normal_pattern = RIPPLES_PATTERN;
                t->bump_amount = parse_float();
                break;
            case WRINKLES_TOKEN:
                change()->normal_pattern = WRINKLES_PATTERN;
                t->bump_amount = parse_float();
                break;
            case BUMPS_TOKEN:
                change()->normal_pattern = BUMPS_PATTERN;
                t->bump_amount = parse_float();
                break;
            case DENTS_TOKEN:
                change()->normal_pattern = DENTS_PATTERN;
                t->bump_amount = parse_float();
                break;
            case COLOUR_MAP_TOKEN:
            case COLOR_MAP_TOKEN:
                change()->colour_map = parse_colour_map();
                break;
            case TRANSLATE_TOKEN:
            case ROTATE_TOKEN:
            case SCALE_TOKEN: {
                // parse_vector overwrites token_, and the keyword is still needed afterwards to
                // choose the kind of step.
                int keyword = token_.code;
                change();
                Vector v;
                parse_vector(v);
                // The first transformation starts from the identity, so composing a single step
                // gives just that step. Later steps are composed onto the same matrix in the order
                // they are read.
                if (!t->texture_transformation)
                    t->texture_transformation = allocate("Cannot allocate transformation", [&] {
                        return scene_.arena.make<Transformation>(identity_transformation());
                    });
                Transformation step;
                if (keyword == TRANSLATE_TOKEN)
                    make_translation(step, v);
                else if (keyword == ROTATE_TOKEN)
                    make_rotation(step, v);
                else
                    make_scaling(step, v);
                compose_transformations(*t->texture_transformation, step);
                break;
            }
            case IDENTIFIER_TOKEN:
                // The declared texture replaces everything read so far: FREQUENCY 2 followed by a
                // name loses the 2, while FREQUENCY 2 after the name is kept.
                t = std::get<Texture*>(resolve(TEXTURE_CONSTANT).value);
                // The declared texture is now the one in use, so the next change must copy again
                // or it would alter the constant.
                shared = true;
                break;
            case END_TEXTURE_TOKEN:
                return t;
            default:
                if (lighting_item(change_of, &change)) break;
                expected_error(END_TEXTURE_TOKEN);
        }
    }
}

Colour_Map* Parser::parse_colour_map() {
    Colour_Map* map =
        allocate("Not enough memory for colour map", [&] { return new_colour_map(scene_.arena); });
    // Counts the entries read, and is also the index of the next free one.
    int16_t i = 0;
    for (;;) {
        get_token();
        switch (token_.code) {
            case END_COLOUR_MAP_TOKEN:
            case END_COLOR_MAP_TOKEN:
                // The count is stored only here, once the map is closed; a map without entries
                // gets 0.
                map->count = i;
                return map;
            case LEFT_SQUARE_TOKEN: {
                // The test comes before the entry is addressed, since index COLOUR_MAP_ENTRIES is
                // one past the end. A map with exactly that many entries is still accepted,
                // because the next token is then its END keyword.
                if (i == COLOUR_MAP_ENTRIES) parse_fatal("Colour_Map too long");
                Colour_Map_Entry& entry = map->entries[static_cast<size_t>(i)];
                // An entry is a bracket holding two numbers and two colours in fixed order, with
                // the keyword COLOUR required before each colour.
                entry.start = parse_float();
                entry.end = parse_float();
                get_token();
                if (token_.code != COLOUR_TOKEN) expected_error(COLOUR_TOKEN);
                parse_colour(entry.start_colour);
                get_token();
                if (token_.code != COLOUR_TOKEN) expected_error(COLOUR_TOKEN);
                parse_colour(entry.end_colour);
                i++;
                get_token();
                if (token_.code != RIGHT_SQUARE_TOKEN) expected_error(RIGHT_SQUARE_TOKEN);
                break;
            }
            default:
                expected_error(END_COLOUR_MAP_TOKEN);
        }
    }
}

// The image and gradient are written directly into the texture, so the caller must pass one it may
// change; parse_texture passes the result of change().
void Parser::parse_imagemap(Texture* t) {
    t->colour_pattern = IMAGEMAP_PATTERN;
    Image* image =
        allocate("Cannot allocate imagemap texture", [&] { return scene_.arena.make<Image>(); });
    t->image = image;
    // This is the gradient used when no vector is given; a vector before the file type replaces
    // it.
    t->gradient = Vector{1.0, -1.0, 0.0};
    for (;;) {
        get_token();
        // Kept because reading the file name replaces token_, and the type still has to choose the
        // reader.
        int type = token_.code;
        switch (type) {
            case LEFT_ANGLE_TOKEN:
                unget_token();
                parse_vector(t->gradient);
                break;
            case GIF_TOKEN:
            case IFF_TOKEN:
            case RAW_TOKEN:
                get_token();
                if (token_.code != STRING_TOKEN) expected_error(STRING_TOKEN);
                if (type == GIF_TOKEN)
                    read_gif_picture(*image, token_.text);
                else if (type == IFF_TOKEN)
                    read_iff_picture(*image, token_.text);
                else
                    read_raw_picture(*image, token_.text);
                // IMAGEMAP has no END keyword of its own: the file name ends it. A vector
                // therefore has to come before the type, and what follows the name is read by
                // parse_texture.
                return;
            default:
                expected_error(RAW_TOKEN);
        }
    }
}
