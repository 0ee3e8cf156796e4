#pragma once
// The parsed scene: everything rendering reads. It owns all its records.

#include <cstdint>

#include "core/colour.h"
#include "core/record_store.h"
#include "geometry/object.h"
#include "geometry/view_point.h"

struct Accel;

struct Scene {
    View_Point view_point;
    Object* light_sources = nullptr;  // linked by next_light_source
    Scene_Object* objects = nullptr;  // linked by next_object
    double atmosphere_ior = 1.0;
    double fog_distance = 0.0;  // 0.0 means no fog
    Colour fog_colour;
    const Accel* accel = nullptr;  // built after parsing unless -u, else null

    Record_Store arena;  // owns every record reachable from the fields above
};
