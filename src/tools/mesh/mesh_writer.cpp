/*
 * Writes a model as scene text in two passes over its triangles. The first finds the usable ones,
 * their box and how often each material is used; from these counts the materials are merged and
 * named. The declarations come next, then the camera if asked for, and the second pass writes one
 * object per usable triangle. Both passes judge a triangle through shape(), which works on the
 * numbers as printed, so rounding in the text is taken into account.
 */
#include "tools/mesh/mesh_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "tools/mesh/material_merge.h"
#include "tools/mesh/naming.h"
#include "tools/mesh/scene_frame.h"
#include "tools/mesh/scene_number.h"

namespace {

// A vector as written and as the parser will read it back.
struct Printed {
    std::string text;
    Mesh_Vector value;
};

// The text is read back with strtod, so later tests see what rounding did to the vector.
Printed print(const Mesh_Vector& v) {
    std::string x = scene_number(v.x), y = scene_number(v.y), z = scene_number(v.z);
    return {"<" + x + " " + y + " " + z + ">",
            {std::strtod(x.c_str(), nullptr), std::strtod(y.c_str(), nullptr),
             std::strtod(z.c_str(), nullptr)}};
}

Mesh_Vector sub(const Mesh_Vector& a, const Mesh_Vector& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Mesh_Vector cross(const Mesh_Vector& a, const Mesh_Vector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(const Mesh_Vector& a, const Mesh_Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
bool same(const Mesh_Vector& a, const Mesh_Vector& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The corners are filled in for finite input even when the triangle is not usable. The normals
// count only when smooth is set, as shape() may stop partway through them.
struct Shaped {
    std::array<Printed, 3> corners;
    std::array<Printed, 3> normals;
    bool usable = false;
    bool smooth = false;
};

// The plane normal of the corners as the parser reads them: shorter than
// 1e-9 and the parser calls the triangle degenerate. Corners that are no
// numbers at all make a triangle degenerate too.
Shaped shape(const Mesh_Triangle& tri, bool flat) {
    Shaped s;
    for (const Mesh_Vector& p : tri.corners)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return s;  // no place to put it
    for (int k = 0; k < 3; ++k) s.corners[k] = print(tri.corners[k]);
    // The cross product of the two edges leaving corner 1; its length is twice the triangle's
    // area. Legs of 1e-5 at a right angle give 1e-10, which is below the limit.
    const Mesh_Vector n = cross(sub(s.corners[0].value, s.corners[1].value),
                                sub(s.corners[2].value, s.corners[1].value));
    const double length = std::sqrt(dot(n, n));
    s.usable = length >= 1e-9;
    if (!s.usable || flat || !tri.has_normals) return s;
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(tri.normals[k].x) || !std::isfinite(tri.normals[k].y) ||
            !std::isfinite(tri.normals[k].z))
            return s;
        s.normals[k] = print(tri.normals[k]);
        // Tested on the value read back, since that is what the parser gets. It also keeps the
        // division by the normal's length below from being one by zero.
        if (dot(s.normals[k].value, s.normals[k].value) == 0.0)
            return s;  // no direction to shade by
    }
    // Three equal normals across the plane's own normal shade exactly as the
    // flat triangle does (a file of face normals, as STL keeps).
    if (same(s.normals[0].value, s.normals[1].value) &&
        same(s.normals[0].value, s.normals[2].value)) {
        const Mesh_Vector& m = s.normals[0].value;
        // The cosine of the angle between the shared normal and the plane's. Its absolute value is
        // used, so a normal pointing the opposite way counts as flat too; 0.99999 allows about a
        // quarter of a degree.
        const double c = dot(m, n) / (std::sqrt(dot(m, m)) * length);
        if (std::fabs(c) >= 0.99999) return s;
    }
    s.smooth = true;
    return s;
}

std::string colour_text(const Mesh_Material& m) {
    std::string text = "COLOUR RED " + scene_number(m.diffuse[0]) + " GREEN " +
                       scene_number(m.diffuse[1]) + " BLUE " + scene_number(m.diffuse[2]);
    // ALPHA is transparency, the reverse of opacity: an opacity of 0.25 is written as 0.75, and an
    // opaque material gets no ALPHA at all.
    if (m.opacity < 1.0) text += " ALPHA " + scene_number(1.0 - m.opacity);
    return text;
}

// The highlight of the material; the rest is the language's default texture.
// Transparency lives in the colour's ALPHA: refraction needs an inside, and a
// triangle's object has none.
std::string texture_text(const Mesh_Material& m) {
    std::string text = "TEXTURE";
    // A highlight needs both a strength and an exponent. The exponent is held to 1 to 100, so 250
    // is written as 100 and 0.5 as 1.
    if (m.specular > 0.0 && m.shininess > 0.0)
        text += " PHONG " + scene_number(m.specular) + " PHONGSIZE " +
                scene_number(std::clamp(m.shininess, 1.0, 100.0));
    return text + " END_TEXTURE";
}

// Names come from outside, and a brace in one could end the comment early or open another.
std::string comment_safe(const std::string& text) {
    std::string out;
    for (char c : text) out += (c == '{' || c == '}') ? '_' : c;
    return out;
}

// The first point replaces the box's initial contents, which would otherwise count as a point of
// the model.
void grow(Mesh_Box& box, const Mesh_Vector& p, bool first) {
    if (first) {
        box.low = box.high = p;
        return;
    }
    box.low = {std::min(box.low.x, p.x), std::min(box.low.y, p.y), std::min(box.low.z, p.z)};
    box.high = {std::max(box.high.x, p.x), std::max(box.high.y, p.y), std::max(box.high.z, p.z)};
}

}  // namespace

Write_Report write_mesh_scene(const Mesh_Model& model, const Write_Settings& settings,
                              Mesh_Output& out) {
    Write_Report report;
    // First pass: which triangles the parser will take, their box, the materials they use.
    std::vector<char> usable(model.triangles.size(), 0);
    // Indexed by the triangles' material numbers, so each must be a valid index into the model's
    // materials; read_model sees to that.
    std::vector<long long> uses(model.materials.size(), 0);
    Mesh_Box box;
    for (std::size_t i = 0; i < model.triangles.size(); ++i) {
        const Shaped s = shape(model.triangles[i], settings.flat);
        if (!s.usable) {
            ++report.degenerate;
            continue;
        }
        usable[i] = 1;
        ++uses[model.triangles[i].material];
        // True only for the first corner of the first usable triangle, which starts the box. This
        // relies on written being raised after the loop.
        for (const Printed& p : s.corners)
            grow(box, p.value, report.written == 0 && &p == &s.corners[0]);
        ++report.written;
    }
    // Nothing has been put to the output yet when this throws.
    if (report.written == 0)
        throw Mesh_Error{model.triangles.empty() ? "the model has no triangles"
                                                 : "every triangle of the model is degenerate"};
    for (long long u : uses) report.materials_before += u > 0;

    // Only usable triangles were counted, so a material seen solely on degenerate ones is not
    // declared and does not count towards the limit.
    const Merged_Materials merged = merge_materials(model.materials, uses, settings.max_materials);
    report.materials_after = static_cast<int>(merged.materials.size());
    std::vector<std::string> model_names;
    for (const Mesh_Material& m : merged.materials) model_names.push_back(m.name);
    // One entry for each merged material, in the same order, so names and merged.materials share
    // an index.
    const std::vector<Material_Names> names = material_names(model_names);

    out.put("{ " + std::to_string(report.written) +
            (report.written == 1 ? " triangle of " : " triangles of ") +
            comment_safe(settings.source) + ", written by trace-mesh. }\n");
    if (settings.scene)
        out.put("{ Render with: trace +t +w" + std::to_string(settings.width) + " +h" +
                std::to_string(settings.height) + " -i" + comment_safe(settings.output) + " }\n");
    out.put("\n");
    for (std::size_t m = 0; m < merged.materials.size(); ++m) {
        const Mesh_Material& mat = merged.materials[m];
        if (!mat.name.empty()) out.put("{ " + comment_safe(mat.name) + " }\n");
        out.put("DECLARE " + names[m].colour + " = " + colour_text(mat) + "\n");
        out.put("DECLARE " + names[m].texture + " = " + texture_text(mat) + "\n");
    }
    out.put("\n");
    if (settings.scene) {
        Camera_Frame camera(box, settings.width, settings.height);
        // The camera starts from the box and is then shown every corner that will be written,
        // before its text is asked for.
        for (std::size_t i = 0; i < model.triangles.size(); ++i)
            if (usable[i])
                for (const Mesh_Vector& p : model.triangles[i].corners) camera.fit(p);
        out.put(camera.text() + "\n");
    }
    if (settings.composite) out.put("COMPOSITE\n");

    std::string line;
    for (std::size_t i = 0; i < model.triangles.size(); ++i) {
        if (!usable[i]) continue;
        const Mesh_Triangle& tri = model.triangles[i];
        // Worked out afresh, not kept from the first pass, so the printed text of only one
        // triangle is held at a time. The same flat setting gives the same result.
        const Shaped s = shape(tri, settings.flat);
        // The index cannot be -1 here, because each usable triangle added to its material's count.
        const Material_Names& name = names[merged.index[tri.material]];
        line.clear();
        if (settings.composite) line += "    ";
        if (s.smooth) {
            line += "OBJECT SMOOTH_TRIANGLE";
            for (int k = 0; k < 3; ++k) line += " " + s.corners[k].text + " " + s.normals[k].text;
        } else {
            line += "OBJECT TRIANGLE";
            for (int k = 0; k < 3; ++k) line += " " + s.corners[k].text;
        }
        line += " END_TRIANGLE TEXTURE " + name.texture + " END_TEXTURE COLOUR " + name.colour +
                " END_OBJECT\n";
        out.put(line);
    }
    // The bound comes last inside the COMPOSITE, after its objects.
    if (settings.composite) out.put(bounding_box(box) + "END_COMPOSITE\n");
    return report;
}
