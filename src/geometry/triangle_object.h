#pragma once
// Plain triangle objects in one record: an object of one flat or smooth
// triangle, no bounding shapes, not a light and not refracting, as the
// parser places it in a list. It tests, moves, copies and counts as the
// Object and triangle it was read as; its hits report the shared look, whose
// colour and texture are that Object's.

#include "core/record_store.h"
#include "geometry/object.h"
#include "geometry/triangle.h"

template <class T>
struct Triangle_Object_Of : Triangle_Object {
    T triangle;
};
using Flat_Triangle_Object = Triangle_Object_Of<Triangle>;
using Smooth_Triangle_Object = Triangle_Object_Of<Smooth_Triangle>;

extern const Shape_Methods triangle_object_methods;
extern const Shape_Methods smooth_triangle_object_methods;

// Whether the object can be held as a triangle object.
bool fits_triangle_object(const Object* object);

// The triangle object of the object (which fits_triangle_object), sharing
// look when it is an Object of the same colour, texture and transparency,
// or else a new look; look becomes the one used. The object and its
// triangle are only read.
Triangle_Object* new_triangle_object(Record_Store& arena, const Object& object,
                                     const Triangle& triangle, Object*& look);
