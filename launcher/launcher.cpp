#include "launcher/launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>

#include "net/unique_fd.h"

LauncherPaths& launcherPaths() {
    static LauncherPaths paths;
    return paths;
}

namespace {

std::string modelFilePath() {
    const std::string& dir = launcherPaths().modelFileDir;
    return dir.empty() ? std::string(kModelFileName) : dir + "/" + std::string(kModelFileName);
}

// Owners of the spawn attribute and file-action objects, which must be
// destroyed on every path once initialised.
class SpawnAttr {
  public:
    SpawnAttr() { posix_spawnattr_init(&attr_); }
    ~SpawnAttr() { posix_spawnattr_destroy(&attr_); }
    SpawnAttr(const SpawnAttr&) = delete;
    SpawnAttr& operator=(const SpawnAttr&) = delete;
    posix_spawnattr_t* get() { return &attr_; }

  private:
    posix_spawnattr_t attr_;
};

class SpawnFileActions {
  public:
    SpawnFileActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

}  // namespace

std::optional<char> readModelFileCharacter() {
    UniqueFd fd(::open(modelFilePath().c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    char c = 0;
    ssize_t n;
    do n = ::read(fd.get(), &c, 1);
    while (n < 0 && errno == EINTR);
    if (n != 1) return std::nullopt;
    return c;
}

int readRememberedModel() {
    const std::optional<char> c = readModelFileCharacter();
    // Anything but a digit would select no model at all; fall back to the
    // first-run choice instead.
    if (!c || *c < '0' || *c > '9') return kDefaultLauncherModel;
    return *c - '0';
}

bool rememberModel(int modelIndex) {
    if (modelIndex < 0 || modelIndex >= kLauncherModelCount) return false;
    UniqueFd fd(::open(modelFilePath().c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return false;
    const char digit = static_cast<char>('0' + modelIndex);
    ssize_t n;
    do n = ::write(fd.get(), &digit, 1);
    while (n < 0 && errno == EINTR);
    return n == 1 && ::close(fd.release()) == 0;
}

std::string runningProgramDirectory() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return ".";
    return exe.parent_path().string();
}

std::string managerProgramDirectory() {
    const std::string& dir = launcherPaths().programDir;
    return dir.empty() ? runningProgramDirectory() : dir;
}

StartCommand startCommand(const LauncherStart& start, const Switches& switches,
                          const std::string& programDir) {
    StartCommand cmd{programDir + "/" + std::string(start.program), {}};
    if (!start.isLanManager) return cmd;
    if (switches.ipConfigEnabled) cmd.args.emplace_back("-p");
    if (!switches.laEnabled) cmd.args.emplace_back("-o");
    return cmd;
}

void SpawnProcessStarter::start(const std::string& path, const std::vector<std::string>& args) {
    // Everything that allocates is prepared before the fork: the intermediate
    // child of a threaded program may only spawn and exit.
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    SpawnAttr attr;
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(attr.get(), &signals);
    // Dispositions we ignore (SIGPIPE for the sockets) must not leak into the
    // manager; its own session keeps it alive when mgr's terminal goes away.
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(attr.get(), &signals);
    posix_spawnattr_setflags(attr.get(),
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    SpawnFileActions actions;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Sockets and device nodes opened without O_CLOEXEC stay ours.
    posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
#endif

    const pid_t intermediate = ::fork();
    if (intermediate < 0) return;
    if (intermediate == 0) {
        pid_t manager;
        ::posix_spawn(&manager, path.c_str(), actions.get(), attr.get(), argv.data(), environ);
        ::_exit(0);
    }
    // The intermediate exits at once; reaping it leaves the manager orphaned,
    // so init reaps it whenever it ends.
    while (::waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
    }
}
