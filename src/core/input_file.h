#pragma once
// A file opened for reading, closed when it goes out of scope. Only for
// files read: a file written is closed by hand, so that its close is checked.

#include <cstdio>
#include <memory>

struct Input_File_Closer {
    void operator()(FILE* f) const { std::fclose(f); }
};
using Input_File = std::unique_ptr<FILE, Input_File_Closer>;
