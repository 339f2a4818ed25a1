/*
 * Runs a program as a child process with exactly the given argv, environment and standard input,
 * and returns its exit status with everything it wrote to standard output and standard error. The
 * child can also run as nobody or in another directory. deviceTreeEnvironment builds the
 * environment for a run against a simulated device tree.
 */
#include "tests/mgrctl/program_run_fixture.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace {

// Reads until end of file, which comes only once every writer of the pipe has closed it; a read
// error also ends the loop.
std::string drain(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    return text;
}

}  // namespace

ProgramRun runProgram(const ProgramLaunch& launch) {
    // Copies are taken because execve takes non-const char*. The pointers stay valid through the
    // fork and execve, since args and env outlive both.
    std::vector<std::string> args = launch.argv, env = launch.env;
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int in[2], out[2], err[2];
    // If a pipe cannot be made, the result is a default ProgramRun with status -1.
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
        // Groups and the group id are dropped before the user id, since after setuid the process
        // could no longer change them. Any failure exits 126, and a failed execve exits 127.
        if (launch.unprivileged &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(126);
        if (!launch.workDir.empty() && ::chdir(launch.workDir.c_str()) != 0) ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // Input is written in one call and the pipe closed, so the program sees end of file right
    // after it.
    [[maybe_unused]] auto written = ::write(in[1], launch.input.data(), launch.input.size());
    ::close(in[1]);
    ProgramRun r;
    // Both pipes at once: a full stderr pipe must not stall the program.
    std::thread errReader([&] { r.err = drain(err[0]); });
    r.out = drain(out[0]);
    errReader.join();
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // -1 when the child ended by a signal rather than by exiting.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::vector<std::string> deviceTreeEnvironment(const std::filesystem::path& root) {
    return {"PRINTERMGR_SYSFS=" + (root / "sys").string(),
            "PRINTERMGR_DEV=" + (root / "dev").string(),
            "XDG_CONFIG_HOME=" + (root / "config").string(), "HOME=" + root.string(),
            "PATH=/usr/bin:/bin"};
}
