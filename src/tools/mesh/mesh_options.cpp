/*
 * Turns the argument list into a Mesh_Options, with the usage and version texts beside it. One
 * loop sorts the arguments into file names and options, and small helpers turn option values into
 * numbers, triples or bounded whole numbers. Whatever they refuse leaves as a Mesh_Error, so a
 * returned result has passed every check except that the two file names may be absent when help or
 * version was asked for.
 */
#include "tools/mesh/mesh_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

const char* const Mesh_Usage =
    "usage: trace-mesh [OPTION]... MODEL OUT.data\n"
    "Writes the triangles of a model (OBJ, PLY, STL, glTF, FBX, 3DS, ...) as scene objects.\n"
    "\n"
    "  --scene                 a whole scene: the model, a camera that frames it, two lights\n"
    "  --size WxH              picture size the --scene camera is shaped for (320x240)\n"
    "  --translate X,Y,Z       move the model\n"
    "  --rotate X,Y,Z          turn it by degrees about x, then y, then z\n"
    "  --scale S or X,Y,Z      scale it (applied first: scale, rotate, translate)\n"
    "  --flat                  flat TRIANGLEs only, vertex normals left out\n"
    "  --smooth[=ANGLE]        make vertex normals where the model has none (80 degrees)\n"
    "  --composite             group the objects in a COMPOSITE bounded by a box\n"
    "  --max-materials N       at most N materials (1 to 99), nearest colours merged (99)\n"
    "  --help                  this text\n"
    "  --version               the version\n";

const char* const Mesh_Version = "trace-mesh 2.04\n";

namespace {

[[noreturn]] void fail(const std::string& message) { throw Mesh_Error{message}; }

// Takes the text only if strtod consumes all of it, so "80deg" is refused, as are "inf" and "nan".
// errno is cleared first because strtod sets it on a range error but does not reset it on success.
double number(const std::string& text, const std::string& option) {
    if (text.empty()) fail(option + " needs a number");
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value))
        fail(option + ": not a number: " + text);
    return value;
}

// Empty pieces are kept: "1,,3" gives three parts, and number() then refuses the middle one. Empty
// text gives one empty part.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type at = text.find(separator, start);
        parts.push_back(
            text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// With one_allowed a single number stands for all three axes: "2" becomes 2, 2, 2.
Mesh_Vector triple(const std::string& text, const std::string& option, bool one_allowed) {
    std::vector<std::string> parts = split(text, ',');
    if (one_allowed && parts.size() == 1) {
        double s = number(parts[0], option);
        return {s, s, s};
    }
    if (parts.size() != 3)
        fail(option + " needs X,Y,Z" + (one_allowed ? " or one number" : "") + ": " + text);
    return {number(parts[0], option), number(parts[1], option), number(parts[2], option)};
}

// Digits only, so a sign is refused before the range is looked at.
int whole(const std::string& text, const std::string& option, int low, int high) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        fail(option + ": not a whole number: " + text);
    // The length test comes first: nine digits always fit an int, so atoi cannot overflow. Leading
    // zeros count towards the nine.
    if (text.size() > 9 || std::atoi(text.c_str()) < low || std::atoi(text.c_str()) > high)
        fail(option + " must be from " + std::to_string(low) + " to " + std::to_string(high) +
             ": " + text);
    return std::atoi(text.c_str());
}

}  // namespace

Mesh_Options parse_mesh_options(const std::vector<std::string>& args) {
    Mesh_Options o;
    std::vector<std::string> files;
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" counts as a file name, and so does everything after "--".
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        std::string name = arg, value;
        bool has_value = false;
        // Splits at the first "=", so a value may itself contain one.
        if (std::string::size_type eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            has_value = true;
        }
        auto flag = [&] {
            if (has_value) fail(name + " takes no value");
        };
        // The value is what follows "=", or else the next argument, which is consumed by moving i
        // on. That argument may begin with a dash, so "--translate -1,0,0" works.
        auto take = [&]() -> std::string {
            if (has_value) return value;
            if (i + 1 >= args.size()) fail(name + " needs a value");
            return args[++i];
        };
        // A switch given as "--flat=1" is refused, not read as true.
        auto set = [&](bool& field) {
            flag();
            field = true;
        };
        if (name == "--scene")
            set(o.scene);
        else if (name == "--flat")
            set(o.flat);
        else if (name == "--composite")
            set(o.composite);
        else if (name == "--help")
            set(o.help);
        else if (name == "--version")
            set(o.version);
        else if (name == "--smooth") {
            // The angle is optional, so it is taken only after "=". In "--smooth 60" the 60 is a
            // file name.
            o.smooth = true;
            if (has_value) {
                o.smooth_angle = number(value, name);
                if (!(o.smooth_angle > 0.0 && o.smooth_angle <= 180.0))
                    fail("--smooth: the angle must be above 0 and at most 180: " + value);
            }
        } else if (name == "--translate")
            o.translate = triple(take(), name, false);
        else if (name == "--rotate")
            o.rotate = triple(take(), name, false);
        else if (name == "--scale") {
            o.scale = triple(take(), name, true);
            // transform_model divides normals by these factors, so none may be 0. Negative factors
            // pass and mirror the model.
            if (o.scale.x == 0.0 || o.scale.y == 0.0 || o.scale.z == 0.0)
                fail("--scale: a factor of 0 flattens the model");
        } else if (name == "--size") {
            std::string text = take();
            // "640x480" gives the parts 640 and 480; a second "x" makes three parts and is
            // refused.
            std::vector<std::string> parts = split(text, 'x');
            if (parts.size() != 2) fail("--size needs WIDTHxHEIGHT: " + text);
            o.width = whole(parts[0], name, 1, 32767);
            o.height = whole(parts[1], name, 1, 32767);
        } else if (name == "--max-materials")
            o.max_materials = whole(take(), name, 1, 99);
        else
            fail("unknown option " + name);
    }
    // Help and version need no files, so they return before the count. A bad option earlier or
    // later on the line has already thrown by now.
    if (o.help || o.version) return o;
    if (files.size() != 2)
        fail(files.size() < 2 ? "needs a MODEL and an OUT file" : "too many files: " + files[2]);
    o.model = files[0];
    o.output = files[1];
    return o;
}
