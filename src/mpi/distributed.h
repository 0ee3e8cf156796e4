#pragma once
// `trace` started by mpirun on several ranks: rank 0 runs the whole program
// as one process would, the other ranks trace lines for it.

// True when the process is one of more than one rank of an mpirun job.
bool launched_as_ranks();

// The program on every rank; returns the exit status main returns (rank 0's
// status of the run, 0 on the other ranks).
int distributed_main(int argc, char** argv);
