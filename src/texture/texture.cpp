// STUB: replaced by the texture record's implementation.
#include "texture/texture.h"

#include "driver/console.h"
#include "scene/arena.h"

Texture* new_texture(Arena& arena) { return arena.make<Texture>(); }
Texture* copy_texture(const Texture* texture, Arena& arena) { return arena.make<Texture>(*texture); }
Colour_Map* new_colour_map(Arena& arena) { return arena.make<Colour_Map>(); }
void colour_at(const Colour_Map&, double, Colour& result, Console&) { result = {}; }
