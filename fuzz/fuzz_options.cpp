// Option files: any bytes must give option settings or a clean Fatal_Error.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/error.h"
#include "driver/option_words.h"
#include "driver/run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A writable array, because mkstemp replaces the X's in place; the name is then used for
    // reading and unlinking.
    char name[] = "/tmp/fuzz-options-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return 0;
    if (write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        unlink(name);
        return 0;
    }
    close(fd);
    // Made anew for each input, so no setting carries over to the next.
    Run run;
    FILE* sink = fopen("/dev/null", "w");
    run.console = Console{sink, sink};
    try {
        set_defaults(run);
        read_option_file(run, name);
        // Reached only when the option file was accepted.
        options_echo(run);
    } catch (const Fatal_Error&) {
    }
    fclose(sink);
    unlink(name);
    return 0;
}
