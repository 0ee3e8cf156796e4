// STUB: replaced by the view point's implementation.
#include "geometry/view_point.h"

#include "scene/arena.h"

const Shape_Methods view_point_methods{};

void init_view_point(View_Point& vp) {
    vp = View_Point{};
    vp.methods = &view_point_methods;
    vp.kind = VIEW_POINT_KIND;
}
View_Point* new_view_point(Arena& arena) {
    View_Point* vp = arena.make<View_Point>();
    init_view_point(*vp);
    return vp;
}
void look_at(View_Point&, const Vector&) {}
