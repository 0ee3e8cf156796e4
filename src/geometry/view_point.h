/*
 * Holds a camera that moves through the shape method table, while look_at aims it from its current
 * location and sky.
 */
#pragma once

#include "geometry/shape.h"

struct View_Point : Record {
    Vector location{0.0, 0.0, 0.0};
    Vector direction{0.0, 0.0, 1.0};
    Vector up{0.0, 1.0, 0.0};
    Vector right{1.0, 0.0, 0.0};
    Vector sky{0.0, 1.0, 0.0};
};

extern const Shape_Methods view_point_methods;

void init_view_point(View_Point& vp);
View_Point* new_view_point(Record_Store& arena);
void look_at(View_Point& vp, const Vector& target);
