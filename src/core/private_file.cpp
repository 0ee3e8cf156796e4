#include "core/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>

namespace {

std::string random_suffix() {
    static constexpr char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device device;
    std::string suffix = ".";
    for (int i = 0; i < 12; ++i) suffix += DIGITS[device() % 36];
    return suffix;
}

// Renames from over to. A file already under the name is swapped out and
// removed rather than renamed over: the file system would start writing the
// new file out before the rename returns (its guard for programs that never
// flush), which costs a run a millisecond or more a file. The name never
// shows anything but a whole file either way.
bool move_into_place(const std::string& from, const std::string& to) {
    struct stat s {};
    if (::lstat(to.c_str(), &s) == 0 && (S_ISREG(s.st_mode) || S_ISLNK(s.st_mode)) &&
        ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
        if (::unlink(from.c_str()) == 0) return true;
        // What came out cannot be removed: back again, and the plain rename decides.
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0)
            return false;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

Private_File::~Private_File() { discard(); }

bool Private_File::create(const std::string& final_name) {
    discard();
    final_name_ = final_name;
    placed_ = false;
    // Only a file or a symlink is replaced: a folder never could be, and a
    // device or a FIFO under the name is not the run's to swap for a file.
    struct stat s {};
    if (::lstat(final_name.c_str(), &s) == 0 && !S_ISREG(s.st_mode) && !S_ISLNK(s.st_mode)) {
        errno = S_ISDIR(s.st_mode) ? EISDIR : EEXIST;
        return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = final_name + random_suffix();
        // 0666 as fopen would make it, less the umask.
        const int fd =
            ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        stream_ = ::fdopen(fd, "w+b");
        if (stream_ == nullptr) {
            ::close(fd);
            ::unlink(name.c_str());
            return false;
        }
        temporary_name_ = name;
        return true;
    }
    return false;
}

bool Private_File::place() {
    if (stream_ == nullptr) return false;
    const bool written = std::fflush(stream_) == 0 && !std::ferror(stream_);
    if (!written || !move_into_place(temporary_name_, final_name_)) {
        discard();
        return false;
    }
    placed_ = true;
    std::rewind(stream_);
    return true;
}

bool Private_File::place_and_close() {
    if (stream_ == nullptr) return false;
    const bool written = std::fflush(stream_) == 0 && !std::ferror(stream_);
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (!written || !closed || !move_into_place(temporary_name_, final_name_)) {
        ::unlink(temporary_name_.c_str());
        return false;
    }
    placed_ = true;
    return true;
}

void Private_File::discard() {
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
    if (!placed_ && !temporary_name_.empty()) ::unlink(temporary_name_.c_str());
    temporary_name_.clear();
}
