/*
 * Keeps a temporary directory for the life of an object and runs programs in it, waiting for each
 * to end. run_program sends the child's output to files in that directory instead of pipes, so the
 * child can fill both streams without blocking on the parent. The files are read after the exit
 * and then removed, which leaves the directory with what the program itself made. run_shell
 * collects standard output through a pipe instead.
 */
#include "support/run_trace.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

Sandbox::Sandbox() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "trace-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer, and tmpl holds the real
    // name afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
}

Sandbox::~Sandbox() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void Sandbox::write(const std::string& name, const std::string& contents) const {
    std::ofstream f(path(name), std::ios::binary);
    f << contents;
}

std::string Sandbox::read(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool Sandbox::exists(const std::string& name) const { return std::filesystem::exists(path(name)); }

static std::string slurp(const std::string& file) {
    std::ifstream f(file, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

Trace_Result run_program(const Sandbox& box, const std::string& program,
                         const std::vector<std::string>& args, const std::string& stdin_data) {
    const std::string& dir = box.dir();
    std::string out_file = dir + "/.stdout", err_file = dir + "/.stderr", in_file = "/dev/null";
    if (!stdin_data.empty()) {
        in_file = dir + "/.stdin";
        std::ofstream(in_file, std::ios::binary) << stdin_data;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_file.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // File actions run in the order added and before the exec, so a relative program path is
    // resolved from the sandbox directory.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    // The pointers lead into words, which must not grow or change once they are taken.
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    pid_t pid;
    Trace_Result result;
    result.dir = dir;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + program);
    posix_spawn_file_actions_destroy(&actions);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // An exit with 3 gives 3; death by a signal gives -1.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    result.out = slurp(out_file);
    result.err = slurp(err_file);
    std::filesystem::remove(out_file);
    std::filesystem::remove(err_file);
    if (in_file != "/dev/null") std::filesystem::remove(in_file);
    return result;
}

Trace_Result Sandbox::run(const std::vector<std::string>& args,
                          const std::string& stdin_data) const {
    return run_program(*this, TRACE_BINARY, args, stdin_data);
}

int run_shell(const Sandbox& box, const std::string& command, std::string* out) {
    std::string full = "cd '" + box.dir() + "' && " + command;
    FILE* p = popen(full.c_str(), "r");
    // The same -1 also stands for a command killed by a signal, but here *out is left untouched.
    if (!p) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    int status = pclose(p);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
