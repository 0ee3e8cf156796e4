#pragma once
// Where the program's messages go. Everything that prints takes a Console, so
// tests and several renders in one process can capture or separate them.

#include <cstdio>

struct Console {
    FILE* out = stdout;
    FILE* err = stderr;
};
