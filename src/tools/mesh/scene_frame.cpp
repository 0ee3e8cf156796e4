/*
 * Writes the scene text that goes around a model: a view point, two lights and a set of bounding
 * planes. The camera is built in steps: the constructor fixes its axes and a least distance, each
 * fit() can only move it further back, and text() turns the result into scene text. Corners must
 * therefore all be given before text() is called. Coordinates are printed through scene_number, so
 * one that is not finite or is too large ends in a Mesh_Error.
 */
#include "tools/mesh/scene_frame.h"

#include <algorithm>
#include <cmath>

#include "tools/mesh/scene_number.h"

namespace {

Mesh_Vector add(const Mesh_Vector& a, const Mesh_Vector& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Mesh_Vector times(const Mesh_Vector& a, double k) { return {a.x * k, a.y * k, a.z * k}; }
double dot(const Mesh_Vector& a, const Mesh_Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Mesh_Vector cross(const Mesh_Vector& a, const Mesh_Vector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The vector must not have zero length, as nothing here guards the division.
Mesh_Vector unit(const Mesh_Vector& a) {
    return times(a, 1.0 / std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z));
}

std::string vec(const Mesh_Vector& v) {
    return "<" + scene_number(v.x) + " " + scene_number(v.y) + " " + scene_number(v.z) + ">";
}

std::string light(const Mesh_Vector& at, double radius, double brightness) {
    std::string b = scene_number(brightness);
    // A light shines from its object's centre, which only TRANSLATE moves.
    return "OBJECT SPHERE <0 0 0> " + scene_number(radius) + " END_SPHERE TRANSLATE " + vec(at) +
           "\n    COLOUR RED " + b + " GREEN " + b + " BLUE " + b + " LIGHT_SOURCE\nEND_OBJECT\n";
}

}  // namespace

constexpr double Direction = 1.5;  // the picture is 1 high at 1.5 from the eye: about 37 degrees

// Members are initialised in the order the class declares them, and later ones use earlier ones:
// side_ needs back_, lift_ needs both, tan_right_ needs aspect_. Keep that order in the header.
// The height must not be zero. lift_ comes out pointing downwards, which makes no difference to
// fit(), as it takes absolute values.
Camera_Frame::Camera_Frame(const Mesh_Box& box, int width, int height)
    : centre_(times(add(box.low, box.high), 0.5)),
      back_(unit({0.6, 0.5, -1.0})),          // from the centre towards the eye
      side_(unit({back_.z, 0.0, -back_.x})),  // level, to the left in the picture
      lift_(cross(side_, back_)),
      aspect_(static_cast<double>(width) / static_cast<double>(height)),
      tan_up_(0.5 / Direction),
      tan_right_(0.5 * aspect_ / Direction) {
    const Mesh_Vector size{box.high.x - box.low.x, box.high.y - box.low.y, box.high.z - box.low.z};
    radius_ = 0.5 * std::sqrt(dot(size, size));
    // A box shrunk to a point would put the eye on the centre it looks at and give the lights no
    // size. Written this way, the test catches a NaN as well.
    if (!(radius_ > 0.0)) radius_ = 1.0;
    distance_ = 0.6 * radius_;  // at least outside the box
}

// A corner is in the picture when its sideways offset, divided by its depth from the eye, stays
// within the tangent of the half angle. Solved for the distance, a corner 1 off the axis
// vertically and 0.5 nearer the eye needs 1 * 1.1 / (1/3) + 0.5 = 3.8. The largest need wins, so
// the order of corners does not matter.
void Camera_Frame::fit(const Mesh_Vector& corner) {
    const Mesh_Vector q{corner.x - centre_.x, corner.y - centre_.y, corner.z - centre_.z};
    const double towards = dot(q, back_);
    distance_ = std::max({distance_, std::fabs(dot(q, side_)) * 1.1 / tan_right_ + towards,
                          std::fabs(dot(q, lift_)) * 1.1 / tan_up_ + towards});
}

std::string Camera_Frame::text() const {
    // All offsets of the lights are multiples of this distance, so a large and a small model of
    // the same shape are lit from the same directions.
    const double d = distance_ + 0.1 * radius_;
    const Mesh_Vector eye = add(centre_, times(back_, d));
    const Mesh_Vector key = add(add(eye, times(back_, 0.3 * d)),
                                add(times(side_, 0.8 * d), Mesh_Vector{0.0, 0.9 * d, 0.0}));
    const Mesh_Vector fill = add(add(eye, times(back_, 0.2 * d)),
                                 add(times(side_, -0.9 * d), Mesh_Vector{0.0, -0.1 * d, 0.0}));
    std::string text = "VIEW_POINT\n    LOCATION " + vec(eye) + "\n    DIRECTION <0 0 " +
                       scene_number(Direction) + ">\n    UP <0 1 0>\n    RIGHT <" +
                       scene_number(aspect_) + " 0 0>\n    LOOK_AT " + vec(centre_) +
                       "\nEND_VIEW_POINT\n\n";
    text += light(key, radius_ * 0.01, 0.75);
    text += light(fill, radius_ * 0.01, 0.3);
    return text;
}

std::string bounding_box(const Mesh_Box& box) {
    const Mesh_Vector size{box.high.x - box.low.x, box.high.y - box.low.y, box.high.z - box.low.z};
    // A tenth of a percent of the diagonal, but at least 0.001, so that a flat model still gets a
    // box with some thickness.
    const double pad =
        std::max(0.001, 0.001 * std::sqrt(size.x * size.x + size.y * size.y + size.z * size.z));
    auto plane = [](const char* normal, double distance) {
        return std::string("        PLANE ") + normal + " " + scene_number(distance) +
               " END_PLANE\n";
    };
    // Distances run along each plane's own normal, hence the negated low sides: with low.x = -2
    // and a pad of 0.01 the plane <-1 0 0> lies at 2.01.
    return "    BOUNDED_BY\n    INTERSECTION\n" + plane("<1 0 0>", box.high.x + pad) +
           plane("<-1 0 0>", -(box.low.x - pad)) + plane("<0 1 0>", box.high.y + pad) +
           plane("<0 -1 0>", -(box.low.y - pad)) + plane("<0 0 1>", box.high.z + pad) +
           plane("<0 0 -1>", -(box.low.z - pad)) + "    END_INTERSECTION\n    END_BOUND\n";
}
