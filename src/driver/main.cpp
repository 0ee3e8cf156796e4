/*
 * Passes the arguments and a fresh Run to run_program, whose result becomes the exit status.
 */
#include "driver/run.h"

int main(int argc, char** argv) {
    Run run;
    return run_program(argc, argv, run);
}
