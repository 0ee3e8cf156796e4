#pragma once
// A scene that takes a while: a wall of many small spheres in front of a
// coloured backdrop, so that every traced pixel is non-black.

#include <string>

inline std::string slow_scene(int spheres) {
    std::string s =
        "VIEW_POINT LOCATION <0 0 -10> DIRECTION <0 0 1> UP <0 1 0> RIGHT <1.333 0 0> "
        "END_VIEW_POINT\n"
        "OBJECT SPHERE <0 0 0> 0.1 END_SPHERE TRANSLATE <5 10 -10> COLOUR RED 1 GREEN 1 BLUE 1 "
        "LIGHT_SOURCE "
        "END_OBJECT\n"
        "OBJECT PLANE <0 0 1> 20 END_PLANE COLOUR RED 0.2 GREEN 0.3 BLUE 0.6 AMBIENT 1.0 "
        "END_OBJECT\n";
    for (int i = 0; i < spheres; ++i) {
        const int column = i % 40, row = i / 40 % 30;
        s += "OBJECT SPHERE <" + std::to_string((column - 19.5) * 0.25) + " " +
             std::to_string((row - 14.5) * 0.25) + " " + std::to_string(i % 5) +
             "> 0.1 END_SPHERE COLOUR RED 0." + std::to_string(i % 9 + 1) + " GREEN 0.5 BLUE 0." +
             std::to_string(i * 3 % 9 + 1) + " END_OBJECT\n";
    }
    return s;
}
