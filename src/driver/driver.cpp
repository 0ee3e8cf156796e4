// STUB: replaced by the driver's implementation.
#include "driver/run.h"

void close_all(Run&) {}
void prompt_exit(Run&) {}
int run_program(int, char**, Run&) { return 0; }
