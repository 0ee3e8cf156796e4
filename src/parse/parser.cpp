/*
 * Runs the statement loop that turns the token stream into scene contents. The scene's lists and
 * defaults are reset first, then each pass takes one token and hands over to the grammar method
 * for that statement, which reads the rest of it. The loop ends at the end-of-file token or by an
 * exception, which leaves the scene partly filled.
 */
#include "parse/parser.h"

#include "core/console.h"
#include "core/error.h"
#include "geometry/object.h"
#include "parse/parser_core.h"
#include "scene/scene.h"
#include "texture/texture.h"

void Parser::parse() {
    default_texture_ =
        allocate("Cannot allocate object", [&] { return new_texture(scene_.arena); });
    init_view_point(scene_.view_point);
    // add_to_list copies the head into the new item's link, so these nulls are what end the lists.
    scene_.light_sources = nullptr;
    scene_.objects = nullptr;
    scene_.atmosphere_ior = 1.0;
    scene_.fog_distance = 0.0;
    scene_.fog_colour = Colour{0.0, 0.0, 0.0, 0.0};

    for (;;) {
        get_token();
        switch (token_.code) {
            case OBJECT_TOKEN: {
                Scene_Object* placed = parse_placed_object();
                // Items go in at the head: objects read as A, B, C are listed C, B, A.
                add_to_list<Scene_Object>(placed, placed->next_object, scene_.objects);
                // The kind is tested before the cast, as a placed item need not be an Object. A
                // light source is in both lists, through separate links.
                if (placed->kind == OBJECT_KIND && static_cast<Object*>(placed)->light_source) {
                    Object* object = static_cast<Object*>(placed);
                    add_to_list(object, object->next_light_source, scene_.light_sources);
                }
                break;
            }
            case COMPOSITE_TOKEN: {
                Composite* composite = parse_composite();
                add_to_list<Scene_Object>(composite, composite->next_object, scene_.objects);
                break;
            }
            case VIEW_POINT_TOKEN:
                parse_view_point(scene_.view_point);
                break;
            case FOG_TOKEN:
                parse_fog();
                break;
            case DECLARE_TOKEN:
                parse_declare();
                break;
            case END_OF_FILE_TOKEN:
                // Checked only here, so the remaining statements are still read, and their errors
                // reported first.
                if (degenerate_)
                    throw Fatal_Error(Fatal_Kind::FAILURE,
                                      "Cannot continue due to degenerate triangles.\n");
                return;
            default:
                // Does not return, so no break is needed.
                expected_error(OBJECT_TOKEN);
        }
    }
}

void parse_scene(FILE* token_file, Scene& scene, Console& console) {
    Parser parser(token_file, scene, console);
    parser.parse();
}

void parse_scene(Block_Source& token_lines, Scene& scene, Console& console) {
    Parser parser(token_lines, scene, console);
    parser.parse();
}
