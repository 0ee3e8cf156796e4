/*
 * Writes lists of model triangles as OBJ, PLY, STL and glTF, and reads triangles and declarations
 * back out of scene text so that the two sides can be compared. No corner is shared between
 * triangles: the indexed formats number corner k of triangle i as 3 * i + k, which keeps
 * positions, normals and faces in step without a lookup. Reading goes through a small tokenizer
 * first, and the comparison works in float precision, as the binary formats hold no more.
 */
#include "mesh/mesh_support.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace {

// Copies the bytes in the host's own order, which on a little-endian host is the order put_u32
// writes.
void put_float(std::string& out, float f) {
    char bytes[4];
    std::memcpy(bytes, &f, 4);
    out.append(bytes, 4);
}
// Lowest byte first whatever the host: 0x01020304 is appended as 04 03 02 01.
void put_u32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// Nine significant digits are enough to get the same float back after reading; the longest result
// is well below 40 characters.
std::string number(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

// Packs three bytes into 24 bits and cuts them into four 6-bit table indices, highest first. One
// or two bytes left over are padded with '=': a lone "M" (77) gives 19 and 16, so "TQ==".
std::string base64(const std::string& data) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size and not i < size - 2, because the unsigned difference would wrap for
    // data shorter than two bytes.
    for (; i + 2 < data.size(); i += 3) {
        // The casts stop a negative char from being sign-extended over the bits of its neighbours.
        uint32_t n = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8) | uint8_t(data[i + 2]);
        for (int k = 3; k >= 0; --k) out += table[(n >> (6 * k)) & 63];
    }
    if (i + 1 == data.size()) {
        uint32_t n = uint8_t(data[i]) << 16;
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == data.size()) {
        uint32_t n = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8);
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        out += table[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

// Reads the words of scene text, comments left out.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    // Counts open braces, so comments may nest and text is read again once the outermost one
    // closes.
    int depth = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '{')
            ++depth, ++i;
        else if (c == '}')
            --depth, ++i;
        else if (depth > 0 || std::isspace(static_cast<unsigned char>(c)))
            ++i;
        else if (c == '<' || c == '>' || c == '-' || c == '=')
            out.emplace_back(1, c), ++i;
        else {
            // At least one character is taken here, as c is none of those handled above, so the
            // loop advances. A '-' does not end a word: 1e-05 stays whole, while a leading minus
            // has become a word of its own.
            std::size_t j = i;
            while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j])) &&
                   text[j] != '<' && text[j] != '>' && text[j] != '{')
                ++j;
            out.push_back(text.substr(i, j - i));
            i = j;
        }
    }
    return out;
}

}  // namespace

// Walks the words with one index that both lambdas move on. Malformed vectors throw runtime_error,
// and text that ends too early throws out_of_range through at().
std::vector<Written_Triangle> written_triangles(const std::string& scene_text) {
    std::vector<std::string> w = words(scene_text);
    std::vector<Written_Triangle> out;
    std::size_t i = 0;
    auto read_float = [&]() {
        double sign = 1.0;
        // The tokenizer splits off a leading minus, so "-2" arrives as two words and the sign is
        // put back here.
        if (w.at(i) == "-") sign = -1.0, ++i;
        return sign * std::strtod(w.at(i++).c_str(), nullptr);
    };
    auto read_vector = [&]() {
        if (w.at(i++) != "<") throw std::runtime_error("vector expected");
        Point p;
        for (double& c : p) c = read_float();
        if (w.at(i++) != ">") throw std::runtime_error("> expected");
        return p;
    };
    for (; i < w.size(); ++i) {
        if (w[i] != "TRIANGLE" && w[i] != "SMOOTH_TRIANGLE") continue;
        // Skips the keyword when it follows some other word; at the very start of the text, where
        // no word precedes it, it is accepted.
        if (i > 0 && w[i - 1] != "OBJECT" && w[i - 1] != "INTERSECTION") continue;
        Written_Triangle t;
        t.triangle.smooth = w[i] == "SMOOTH_TRIANGLE";
        ++i;
        for (int k = 0; k < 3; ++k) {
            t.triangle.corners[k] = read_vector();
            // Smooth triangles alternate corner and normal. The normals are taken as written, one
            // full vector per corner.
            if (t.triangle.smooth) t.triangle.normals[k] = read_vector();
        }
        // Everything up to END_OBJECT belongs to this triangle; if TEXTURE or COLOUR is repeated,
        // the last one stands. The index stops on END_OBJECT and the outer loop steps past it.
        while (i < w.size() && w[i] != "END_OBJECT") {
            if (w[i] == "TEXTURE") t.texture = w.at(i + 1);
            if (w[i] == "COLOUR") t.colour = w.at(i + 1);
            ++i;
        }
        out.push_back(t);
    }
    return out;
}

// Gives name and value of lines that start with DECLARE in the first column, in text order. The
// line has to contain " = ": in "DECLARE a = b" it is found at 9, so the name is one character
// from 8 and the value starts at 12.
std::vector<std::pair<std::string, std::string>> declarations(const std::string& scene_text) {
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream lines(scene_text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("DECLARE ", 0) != 0) continue;
        std::size_t eq = line.find(" = ");
        out.emplace_back(line.substr(8, eq - 8), line.substr(eq + 3));
    }
    return out;
}

// Corners must come in the same order, and the written value may lie up to ulps float steps to
// either side of the model's. For 1.0 and one step that is 1 - 2^-24 to 1 + 2^-23; zero steps
// demand the same float.
bool same_triangle(const Model_Triangle& model, const Model_Triangle& written, int ulps) {
    auto same = [ulps](const Point& a, const Point& b) {
        for (int i = 0; i < 3; ++i) {
            float want = static_cast<float>(a[i]), low = want, high = want;
            for (int k = 0; k < ulps; ++k)
                low = std::nextafter(low, -1e30f), high = std::nextafter(high, 1e30f);
            float got = static_cast<float>(b[i]);
            if (got < low || got > high) return false;
        }
        return true;
    };
    for (int k = 0; k < 3; ++k) {
        if (!same(model.corners[k], written.corners[k])) return false;
        // Flat triangles may hold unequal normals, as these are compared just for smooth ones; the
        // flags themselves are compared at the end.
        if (model.smooth && !same(model.normals[k], written.normals[k])) return false;
    }
    return model.smooth == written.smooth;
}

// Writes all positions, then all normals, then the faces. Normals are written for flat triangles
// too, so that one number serves for both lists in a mixed model.
std::string obj_text(const std::vector<Model_Triangle>& triangles, const std::string& mtllib,
                     const std::vector<std::string>& materials_per_triangle) {
    std::string text = "# written by hand\n";
    if (!mtllib.empty()) text += "mtllib " + mtllib + "\n";
    for (const auto& t : triangles)
        for (const auto& p : t.corners)
            text += "v " + number(p[0]) + " " + number(p[1]) + " " + number(p[2]) + "\n";
    for (const auto& t : triangles)
        for (const auto& n : t.normals)
            text += "vn " + number(n[0]) + " " + number(n[1]) + " " + number(n[2]) + "\n";
    std::string current;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        // usemtl appears when the name changes. Triangles beyond the end of the material list stay
        // with the last one, and leading empty names write nothing.
        if (i < materials_per_triangle.size() && materials_per_triangle[i] != current) {
            current = materials_per_triangle[i];
            text += "usemtl " + current + "\n";
        }
        text += "f";
        for (int k = 1; k <= 3; ++k) {
            // OBJ counts from 1: the second triangle (i = 1) uses 4, 5 and 6, written as "4//4"
            // when smooth, with the texture index left empty.
            std::string v = std::to_string(3 * i + k);
            text += " " + v + (triangles[i].smooth ? "//" + v : "");
        }
        text += "\n";
    }
    return text;
}

// The header fixes how the bytes after it are read, so its property lines must match the order of
// the floats below: 12 bytes a vertex, or 24 with normals.
std::string binary_ply(const std::vector<Model_Triangle>& triangles, bool normals) {
    std::string n = std::to_string(3 * triangles.size());
    std::string text =
        "ply\nformat binary_little_endian 1.0\ncomment written by hand\nelement vertex " + n +
        "\nproperty float x\nproperty float y\nproperty float z\n";
    if (normals) text += "property float nx\nproperty float ny\nproperty float nz\n";
    text += "element face " + std::to_string(triangles.size()) +
            "\nproperty list uchar int vertex_indices\nend_header\n";
    for (const auto& t : triangles)
        for (int k = 0; k < 3; ++k) {
            for (double c : t.corners[k]) put_float(text, static_cast<float>(c));
            if (normals)
                for (double c : t.normals[k]) put_float(text, static_cast<float>(c));
        }
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        // A face is its count in one byte and three 4-byte indices from 0, 13 bytes in all.
        text += static_cast<char>(3);
        for (int k = 0; k < 3; ++k) put_u32(text, static_cast<uint32_t>(3 * i + k));
    }
    return text;
}

namespace {
// (b - a) x (c - a), so counter-clockwise corners face the viewer: (0, 0, 0), (1, 0, 0), (0, 1, 0)
// give (0, 0, 1). A triangle without area keeps the zero vector, since dividing by its length
// would give NaN.
Point face_normal(const Model_Triangle& t) {
    const Point& a = t.corners[0];
    const Point& b = t.corners[1];
    const Point& c = t.corners[2];
    Point u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    Point n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (l > 0)
        for (double& x : n) x /= l;
    return n;
}
}  // namespace

// STL has room for a facet normal but none for vertex normals, so the normal is computed from the
// corners and those of a smooth triangle are dropped.
std::string ascii_stl(const std::vector<Model_Triangle>& triangles) {
    std::string text = "solid handmade\n";
    for (const auto& t : triangles) {
        Point n = face_normal(t);
        text += "  facet normal " + number(n[0]) + " " + number(n[1]) + " " + number(n[2]) +
                "\n    outer loop\n";
        for (const auto& p : t.corners)
            text += "      vertex " + number(p[0]) + " " + number(p[1]) + " " + number(p[2]) + "\n";
        text += "    endloop\n  endfacet\n";
    }
    return text + "endsolid handmade\n";
}

std::string binary_stl(const std::vector<Model_Triangle>& triangles) {
    std::string text(80, ' ');
    // The replacement has exactly the 16 characters it replaces, so the header keeps its 80 bytes
    // and the count follows at offset 80. It must not begin with "solid", which marks the text
    // form.
    text.replace(0, 16, "binary, by hand ");
    put_u32(text, static_cast<uint32_t>(triangles.size()));
    for (const auto& t : triangles) {
        for (double c : face_normal(t)) put_float(text, static_cast<float>(c));
        for (const auto& p : t.corners)
            for (double c : p) put_float(text, static_cast<float>(c));
        // Two attribute bytes close the record: 12 for the normal, 36 for the corners and these
        // make 50 per triangle.
        text += std::string(2, '\0');
    }
    return text;
}

// Embeds the vertex data as one base64 buffer, positions first and normals after them. There are
// no indices, so the corners are used three at a time in order. material_json is the single
// material object, and node_transform is a bare JSON member, without a leading comma, or empty.
std::string gltf_text(const std::vector<Model_Triangle>& triangles,
                      const std::string& material_json, const std::string& node_transform) {
    std::string positions, normals;
    float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
    for (const auto& t : triangles)
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c) {
                float f = static_cast<float>(t.corners[k][c]);
                put_float(positions, f);
                put_float(normals, static_cast<float>(t.normals[k][c]));
                // The bounds are taken from the rounded float, not the double, so that they agree
                // with the values in the buffer.
                low[c] = std::fmin(low[c], f);
                high[c] = std::fmax(high[c], f);
            }
    // The first triangle decides for the whole mesh, so the list should not mix smooth and flat
    // ones.
    const bool smooth = !triangles.empty() && triangles[0].smooth;
    std::string buffer = positions + (smooth ? normals : "");
    std::string count = std::to_string(3 * triangles.size());
    // Normals take as many bytes as positions, so this one number is the length of both views and
    // the offset of the second: 36 for one triangle, in a buffer of 72.
    std::string size = std::to_string(positions.size());
    std::string text =
        "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
        "\"nodes\":[{\"mesh\":0" +
        (node_transform.empty() ? "" : "," + node_transform) +
        "}],\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0";
    if (smooth) text += ",\"NORMAL\":1";
    text += "},\"material\":0}]}],\"materials\":[" + material_json + "],";
    text += "\"buffers\":[{\"byteLength\":" + std::to_string(buffer.size()) +
            ",\"uri\":\"data:application/octet-stream;base64," + base64(buffer) + "\"}],";
    text += "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":" + size + "}";
    if (smooth) text += ",{\"buffer\":0,\"byteOffset\":" + size + ",\"byteLength\":" + size + "}";
    text += "],\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":" + count +
            ",\"type\":\"VEC3\",\"min\":[" + number(low[0]) + "," + number(low[1]) + "," +
            number(low[2]) + "],\"max\":[" + number(high[0]) + "," + number(high[1]) + "," +
            number(high[2]) + "]}";
    if (smooth)
        text +=
            ",{\"bufferView\":1,\"componentType\":5126,\"count\":" + count + ",\"type\":\"VEC3\"}";
    return text + "]}\n";
}
