#pragma once

#include <memory>

#include "geometry/shape.h"

class Member_Index;

struct CSG_Shape : Shape {
    Shape* shapes = nullptr;  // members linked by next_shape
    // Built by prepare for a long member list; until then, and whenever the
    // members change, null: every member is tested.
    std::shared_ptr<const Member_Index> index;
};

extern const Shape_Methods csg_union_methods;
extern const Shape_Methods csg_intersection_methods;

CSG_Shape* new_csg(Record_Store& arena);
CSG_Shape* new_csg_union(Record_Store& arena);
CSG_Shape* new_csg_intersection(Record_Store& arena);
// Takes away the member indexes of the shape and its members at any depth:
// they are then tested one by one.
void forget_member_indexes(Shape* shape);
// Gives every member, at every depth, the object as parent.
void set_parent(CSG_Shape* csg, Object* object);
// Gives the shape, and when it is a CSG shape every member at any depth, the
// object as parent.
void adopt_shape(Shape* shape, Object* object);
