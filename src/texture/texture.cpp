// Texture records, their copies, and the colour map lookup.
#include "texture/texture.h"

#include <algorithm>
#include <cstdio>

#include "core/record_store.h"

Texture* new_texture(Record_Store& arena) { return arena.make<Texture>(); }

Texture* copy_texture(const Texture* texture, Record_Store& arena) {
    // Copies every field, pointers included, so at this point both records share one
    // transformation. The lines below give the copy its own; otherwise a change to one texture's
    // transformation would move the other's pattern too.
    Texture* copy = arena.make<Texture>(*texture);
    if (texture->texture_transformation != nullptr)
        copy->texture_transformation = arena.make<Transformation>(*texture->texture_transformation);
    return copy;
}

Colour_Map* new_colour_map(Record_Store& arena) { return arena.make<Colour_Map>(); }

void colour_at(const Colour_Map& map, double value, Colour& result, FILE* messages) {
    // Keeps the loop inside the array whatever count the record holds; a negative one means no
    // entries.
    int count = std::clamp<int>(map.count, 0, COLOUR_MAP_ENTRIES);
    for (int i = 0; i < count; i++) {
        const Colour_Map_Entry& e = map.entries[i];
        // Both ends are inclusive, so a value on the border of two entries takes the earlier one.
        // NaN matches none.
        if (e.start <= value && value <= e.end) {
            // An entry of zero width has nothing to blend: its start colour.
            if (e.end == e.start) {
                result = e.start_colour;
                return;
            }
            // In an entry from 0.2 to 0.6, the value 0.3 gives t = 0.25, a quarter of the way to
            // the end colour.
            double t = (value - e.start) / (e.end - e.start);
            const Colour& a = e.start_colour;
            const Colour& b = e.end_colour;
            result = {a.red + t * (b.red - a.red), a.green + t * (b.green - a.green),
                      a.blue + t * (b.blue - a.blue), a.alpha + t * (b.alpha - a.alpha)};
            return;
        }
    }
    result = {};
    std::fprintf(messages, "No colour for value: %f\n", value);
}
