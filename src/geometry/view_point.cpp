#include "geometry/view_point.h"

#include "core/record_store.h"

namespace {

View_Point* as_view_point(Record* record) { return static_cast<View_Point*>(record); }

// Rotations and scalings have no translation row, so the point transform
// serves the direction vectors as well.
void transform_camera(View_Point* vp, const Transformation& t) {
    transform_point(vp->location, vp->location, t);
    transform_point(vp->direction, vp->direction, t);
    transform_point(vp->up, vp->up, t);
    transform_point(vp->right, vp->right, t);
}

}  // namespace

// The sky is not copied: a copy always starts from the default one.
static Record* view_point_copy(Record* record, Record_Store& arena) {
    View_Point* source = as_view_point(record);
    View_Point* copy = new_view_point(arena);
    copy->location = source->location;
    copy->direction = source->direction;
    copy->right = source->right;
    copy->up = source->up;
    return copy;
}

static void view_point_translate(Record* record, const Vector& v) {
    View_Point* vp = as_view_point(record);
    vp->location = vector_add(vp->location, v);
}

static void view_point_rotate(Record* record, const Vector& angles) {
    Transformation rotation;
    make_rotation(rotation, angles);
    transform_camera(as_view_point(record), rotation);
}

static void view_point_scale(Record* record, const Vector& factors) {
    Transformation scaling;
    make_scaling(scaling, factors);
    transform_camera(as_view_point(record), scaling);
}

// A camera is only moved: nothing to hit, bound or prepare.
const Shape_Methods view_point_methods = {
    .nearest_intersection = nullptr,
    .every_intersection = nullptr,
    .inside = nullptr,
    .normal = nullptr,
    .copy = view_point_copy,
    .translate = view_point_translate,
    .rotate = view_point_rotate,
    .scale = view_point_scale,
    .invert = nullptr,
    .surface_bounds = nullptr,
    .inside_bounds = nullptr,
    .extent = nullptr,
    .magnitude = nullptr,
    .queue_depth = nullptr,
    .prepare = nullptr,
    .draws_randomness = nullptr,
    .miss_counts = nullptr,
    .fast_road = Fast_Road::NONE,
};

void init_view_point(View_Point& vp) {
    vp = View_Point{};
    set_kind(&vp, &view_point_methods, VIEW_POINT_KIND);
    vp.location = {0.0, 0.0, 0.0};
    vp.direction = {0.0, 0.0, 1.0};
    vp.up = {0.0, 1.0, 0.0};
    vp.right = {1.0, 0.0, 0.0};
    vp.sky = {0.0, 1.0, 0.0};
}

View_Point* new_view_point(Record_Store& arena) {
    View_Point* vp = arena.make<View_Point>();
    init_view_point(*vp);
    return vp;
}

// Aims the camera and keeps the lengths of its three vectors, which set the
// field of view, and its handedness, so a mirrored camera stays mirrored.
// Looking at the eye itself, or along the sky, normalises a zero vector, which
// stays zero: the camera loses its right and up (and, for the eye, its
// direction) but no NaN comes out.
void look_at(View_Point& vp, const Vector& target) {
    double direction_length = vector_length(vp.direction);
    double up_length = vector_length(vp.up);
    double right_length = vector_length(vp.right);
    double handedness = vector_dot(vector_cross(vp.direction, vp.up), vp.right);

    vp.direction = vector_normalize(vector_sub(target, vp.location));
    vp.right = vector_normalize(vector_cross(vp.direction, vp.sky));
    vp.up = vector_cross(vp.right, vp.direction);
    vp.direction = vector_scale(vp.direction, direction_length);
    if (handedness >= 0.0)
        vp.right = vector_scale(vp.right, right_length);
    else
        vp.right = vector_scale(vp.right, -right_length);
    vp.up = vector_scale(vp.up, up_length);
}
