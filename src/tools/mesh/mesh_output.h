#pragma once
// The output file: written under a private temporary name beside the target
// (created anew, never through a link planted there) and renamed into place
// only when every write and the close have succeeded.

#include <cstdio>
#include <string>
#include <string_view>

class Mesh_Output {
  public:
    explicit Mesh_Output(const std::string& target);  // throws Mesh_Error
    ~Mesh_Output();                                   // removes the temporary file unless committed
    Mesh_Output(const Mesh_Output&) = delete;
    Mesh_Output& operator=(const Mesh_Output&) = delete;

    void put(std::string_view text);  // throws Mesh_Error when the write fails
    void commit();                    // close and rename; throws Mesh_Error

  private:
    [[noreturn]] void fail(const std::string& what);

    std::string target_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};
