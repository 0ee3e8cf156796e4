// STUB: replaced by the driver's implementation.
#include "driver/output_file.h"

uint8_t colour_byte(double) { return 0; }
void write_header(Output_File&, const Options&, int16_t, int16_t) {}
void write_line(Output_File&, const Options&, const Colour*, int16_t, int16_t) {}
