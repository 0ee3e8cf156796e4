#pragma once
// A file of the run written whole under a name of its own in the folder of
// its final name, then renamed into place: the folder never shows it half
// written, two runs never write into one file, and a symlink planted under
// either name is never followed (the file is made new with O_EXCL, and the
// rename replaces the link itself).

#include <cstdio>
#include <string>

class Private_File {
  public:
    Private_File() = default;
    ~Private_File();  // a file never placed is removed
    Private_File(const Private_File&) = delete;
    Private_File& operator=(const Private_File&) = delete;

    // Makes the new file for final_name, open for writing and reading
    // ("w+b"). False (errno saying why) when it cannot be made, or when
    // final_name is something other than a file or a symlink: a folder,
    // which no rename could replace, or a device or a FIFO.
    bool create(const std::string& final_name);
    FILE* stream() const { return stream_; }
    const std::string& final_name() const { return final_name_; }

    // Flushes, checks that every write reached the file and renames it into
    // place; the stream stays open, rewound, for reading back what was
    // written. False (the file removed, the stream closed) on any failure.
    bool place();
    // As place, and the stream is closed (its close checked too).
    bool place_and_close();
    // The stream, now the caller's to close (after place).
    FILE* release() {
        FILE* f = stream_;
        stream_ = nullptr;
        return f;
    }
    // Closes and removes the file when it is not placed yet.
    void discard();

  private:
    std::string final_name_;
    std::string temporary_name_;
    FILE* stream_ = nullptr;
    bool placed_ = false;
};
