/*
 * Writes text to a temporary file in the target's directory and renames it over the target on
 * commit. The order is construct, put as often as needed, then commit once; an object destroyed
 * without a successful commit deletes its temporary file and leaves the target as it was.
 */
#include "tools/mesh/mesh_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/mesh/mesh_model.h"

Mesh_Output::Mesh_Output(const std::string& target) : target_(target) {
    std::vector<char> name(target.begin(), target.end());
    const char suffix[] = ".tmp-XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);  // with the terminator
    int fd = mkstemp(name.data());
    if (fd < 0) throw Mesh_Error{"cannot write " + target + ": " + std::strerror(errno)};
    temporary_ = name.data();
    // mkstemp makes the file private; the result gets the usual permissions.
    mode_t mask = umask(0);
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives the
    // file mode 0644.
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0 || !(file_ = fdopen(fd, "w"))) {
        // Saved because close and remove may change errno. The destructor does not run when a
        // constructor throws, so the cleanup is done here.
        int e = errno;
        close(fd);
        std::remove(temporary_.c_str());
        throw Mesh_Error{"cannot write " + target + ": " + std::strerror(e)};
    }
}

Mesh_Output::~Mesh_Output() {
    if (committed_) return;
    if (file_) std::fclose(file_);
    std::remove(temporary_.c_str());
}

void Mesh_Output::fail(const std::string& what) {
    throw Mesh_Error{"cannot write " + target_ + ": " + what};
}

void Mesh_Output::put(std::string_view text) {
    if (text.empty()) return;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) fail(std::strerror(errno));
}

void Mesh_Output::commit() {
    std::FILE* f = file_;
    // Cleared first, so that the destructor does not close the stream again if a step below
    // throws.
    file_ = nullptr;
    bool flushed = std::fflush(f) == 0;
    int e = errno;
    // The stream is closed even after a failed flush, and the first error is the one reported.
    if (std::fclose(f) != 0 && flushed) flushed = false, e = errno;
    if (!flushed) fail(std::strerror(e));
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) fail(std::strerror(errno));
    committed_ = true;
}
