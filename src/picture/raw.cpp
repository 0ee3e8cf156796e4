// STUB: replaced by the raw reader's implementation.
#include "picture/picture_readers.h"

#include "driver/run_exit.h"
#include "texture/image.h"

void read_raw_picture(Image&, const std::string& file_name) {
    throw Run_Exit(1, "Cannot read picture " + file_name + "\n");
}
