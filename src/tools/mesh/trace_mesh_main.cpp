// trace-mesh MODEL OUT.data: the triangles of a model as scene objects.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/mesh/mesh_options.h"
#include "tools/mesh/mesh_output.h"
#include "tools/mesh/mesh_transform.h"
#include "tools/mesh/mesh_writer.h"
#include "tools/mesh/model_reader.h"

// Exit status is 2 for a bad command line, with the usage text, and 1 when reading, transforming
// or writing throws, or when help or version text cannot be printed. Notes about left out or
// merged parts leave it at 0.
int main(int argc, char** argv) {
    Mesh_Options options;
    try {
        options = parse_mesh_options(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const Mesh_Error& e) {
        std::fprintf(stderr, "trace-mesh: %s\n%s", e.message.c_str(), Mesh_Usage);
        return 2;
    }
    // Output to stdout may sit in a buffer, so a full disk can show up only at the flush; both
    // results decide the status.
    if (options.help) return std::fputs(Mesh_Usage, stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
    if (options.version)
        return std::fputs(Mesh_Version, stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
    try {
        Mesh_Model model = read_model(options.model, {options.smooth, options.smooth_angle});
        // The transform changes the model in place and has to come before writing, so that the
        // writer works from the final coordinates.
        transform_model(model, {options.scale, options.rotate, options.translate});

        Write_Settings settings;
        settings.scene = options.scene;
        settings.flat = options.flat;
        settings.composite = options.composite;
        settings.width = options.width;
        settings.height = options.height;
        settings.max_materials = options.max_materials;
        // Keeps what follows the last slash: "models/cup.obj" gives "cup.obj". With no slash, npos
        // + 1 wraps round to 0 and the whole name is kept.
        settings.source = options.model.substr(options.model.find_last_of('/') + 1);
        settings.output = options.output.substr(options.output.find_last_of('/') + 1);
        Mesh_Output out(options.output);
        const Write_Report report = write_mesh_scene(model, settings, out);
        // Reached only once the whole scene has been written, since a Mesh_Error from the writer
        // jumps past it. The notes below come after it, so they are printed only for a committed
        // output.
        out.commit();

        if (model.non_triangles > 0)
            std::fprintf(stderr,
                         "trace-mesh: %lld points and lines left out: only triangles are written\n",
                         model.non_triangles);
        if (report.materials_after < report.materials_before)
            std::fprintf(stderr,
                         "trace-mesh: %d materials, more than the %d allowed: merged into %d by "
                         "nearest colour\n",
                         report.materials_before, options.max_materials, report.materials_after);
        if (report.degenerate > 0)
            std::fprintf(stderr, "trace-mesh: %lld degenerate triangle%s skipped\n",
                         report.degenerate, report.degenerate == 1 ? "" : "s");
    } catch (const Mesh_Error& e) {
        std::fprintf(stderr, "trace-mesh: %s\n", e.message.c_str());
        return 1;
    }
    return 0;
}
