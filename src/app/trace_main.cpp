/*
 * Starts a distributed run when launched as MPI ranks, otherwise an ordinary one.
 */
#include "driver/run.h"

#if TRACE_HAVE_MPI
#include "mpi/distributed.h"
#endif

int main(int argc, char** argv) {
#if TRACE_HAVE_MPI
    if (launched_as_ranks()) return distributed_main(argc, argv);
#endif
    Run run;
    return run_program(argc, argv, run);
}
