#pragma once
// What a converted model needs around it to render alone: a camera that
// frames its bounding box, two lights, and a box that bounds it.

#include <string>

#include "tools/mesh/mesh_model.h"

struct Mesh_Box {
    Mesh_Vector low, high;
};

// The camera of a whole scene: from the front (-z), a little from the right
// and above, aimed at the centre of the model's box, and far enough back
// that every corner given to fit() is inside a picture of width x height
// pixels, with a tenth to spare; a white key light above and to the left
// behind it and a dimmer fill light to the right.
class Camera_Frame {
  public:
    Camera_Frame(const Mesh_Box& box, int width, int height);
    void fit(const Mesh_Vector& corner);
    std::string text() const;  // VIEW_POINT and the two lights

  private:
    Mesh_Vector centre_, back_, side_, lift_;
    double aspect_, tan_up_, tan_right_, radius_, distance_ = 0.0;
};

// BOUNDED_BY an INTERSECTION of six planes around the box, a little larger.
std::string bounding_box(const Mesh_Box& box);
