/*
 * Implements NetLab on Linux network namespaces. The constructor checks that only lo exists,
 * unshares the calling thread into a new host namespace and keeps a descriptor for the way back.
 * Device namespaces are made on throwaway threads, so the caller never leaves its own. Every later
 * action runs on a fresh thread that has entered a namespace with setns (runIn, spawn), or as an
 * ip command spawned from such a thread, which inherits that namespace. check turns a non-zero
 * exit into an exception, and each namespace lives as long as the descriptor its Ns holds.
 */
#include "tests/netlab/netlab.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>
#include <utility>

#include "net/unique_fd.h"

extern char** environ;

namespace {

// /proc/thread-self names the calling thread rather than the process, which matters because
// threads here sit in different namespaces.
constexpr const char* kThreadNetNs = "/proc/thread-self/ns/net";

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), "NetLab: " + what);
}

UniqueFd openThreadNetNs() {
    UniqueFd fd(::open(kThreadNetNs, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throwErrno(std::string("open ") + kThreadNetNs);
    return fd;
}

// Brings lo up in the calling thread's namespace. Done with an ioctl instead of
// `ip` because it happens once per namespace and needs no child process.
void loopbackUp() {
    UniqueFd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (s.get() < 0) throwErrno("socket for lo");
    ifreq req{};
    // IFNAMSIZ - 1 leaves the last byte of the zeroed ifreq as the terminator.
    std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
    // The flags are read first so that adding IFF_UP keeps every other flag as it was.
    if (::ioctl(s.get(), SIOCGIFFLAGS, &req) < 0) throwErrno("SIOCGIFFLAGS lo");
    req.ifr_flags = static_cast<short>(req.ifr_flags | IFF_UP);
    if (::ioctl(s.get(), SIOCSIFFLAGS, &req) < 0) throwErrno("SIOCSIFFLAGS lo");
}

// Runs fn on a fresh thread and hands its exception back. Namespace changes
// (unshare, setns) then stay on that thread and never leak into the caller.
void onFreshThread(const std::function<void()>& fn) {
    std::exception_ptr failure;
    // failure is captured by reference and read only after join, so the two threads never touch it
    // at the same time.
    std::thread t([&] {
        try {
            fn();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    t.join();
    if (failure) std::rethrow_exception(failure);
}

// ctest and sudo may run us with a PATH that lacks the sbin directories where
// iproute2 lives.
std::string resolveProgram(const std::string& name) {
    // A name containing a slash is taken as a path and used unchanged, without a search.
    if (name.find('/') != std::string::npos) return name;
    std::string dirs;
    if (const char* path = std::getenv("PATH")) dirs = path;
    // The fallbacks come after PATH, so PATH entries win. For example, PATH "/opt/bin" is searched
    // as /opt/bin, /usr/sbin, /sbin, /usr/bin, /bin.
    dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::size_t start = 0;
    // The <= lets the segment after the last colon be read too, and empty segments such as those
    // from "::" are skipped.
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    // An empty result means not found; spawnAndWait turns it into a runtime_error.
    return {};
}

std::string joinArgs(const std::vector<std::string>& argv) {
    std::string out;
    for (const auto& a : argv) {
        if (!out.empty()) out += ' ';
        out += a;
    }
    return out;
}

// Spawns argv from the calling thread (the child inherits this thread's network
// namespace), collects stdout and stderr through one pipe and waits.
CommandResult spawnAndWait(const std::vector<std::string>& argv) {
    if (argv.empty()) throw std::invalid_argument("NetLab: empty command");
    const std::string program = resolveProgram(argv[0]);
    if (program.empty()) throw std::runtime_error("NetLab: program not found: " + argv[0]);

    int fds[2];
    // CLOEXEC: a command spawned concurrently from another test thread must not
    // inherit our write end, or our read would wait for that child too.
    if (::pipe2(fds, O_CLOEXEC) < 0) throwErrno("pipe2");
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin comes from /dev/null, so the child reads end-of-file instead of the test's own input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Both streams go into one pipe, so the output holds stderr messages among stdout lines.
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDERR_FILENO);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        errno = rc;
        throwErrno("spawn " + joinArgs(argv));
    }
    // Our write end is closed here so that read returns 0 once the child's copies close; otherwise
    // the loop below would never end.
    writeEnd.reset();

    CommandResult result;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
        if (n > 0) {
            result.output.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throwErrno("waitpid");
    }
    // A child ended by a signal reports -1, the same value as the CommandResult default.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace

void enterNamespace(int fd) {
    if (::setns(fd, CLONE_NEWNET) < 0) throwErrno("setns");
}

std::vector<std::string> interfaceNames() {
    std::vector<std::string> names;
    struct if_nameindex* list = ::if_nameindex();
    if (list == nullptr) throwErrno("if_nameindex");
    // The list ends with an entry whose index is 0.
    for (struct if_nameindex* p = list; p->if_index != 0 && p->if_name != nullptr; ++p)
        names.emplace_back(p->if_name);
    ::if_freenameindex(list);
    return names;
}

NetLab::Ns::~Ns() {
    if (fd_ >= 0) ::close(fd_);
}

std::string NetLab::Ns::path() const {
    // ip cannot use this process's descriptor directly, but it can open the same namespace through
    // this /proc path while the process runs.
    return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd_);
}

NetLab::NetLab() {
    for (const auto& name : interfaceNames()) {
        if (name != "lo")
            throw NetLabRefused("NetLab: refusing to start: interface '" + name +
                                "' exists in this network namespace; run the tests inside "
                                "`unshare -n` (scripts/test)");
    }
    // Opened before unshare so the thread can be moved back on failure and in the destructor.
    UniqueFd original = openThreadNetNs();
    if (::unshare(CLONE_NEWNET) < 0) throwErrno("unshare(CLONE_NEWNET)");
    try {
        auto host = std::make_unique<Ns>();
        host->name_ = "host";
        // release hands ownership to the Ns, whose destructor closes the descriptor.
        host->fd_ = openThreadNetNs().release();
        namespaces_.push_back(std::move(host));
        loopbackUp();
    } catch (...) {
        ::setns(original.get(), CLONE_NEWNET);
        namespaces_.clear();
        throw;
    }
    // Released only after everything that can throw has succeeded; before that, UniqueFd closes it
    // on failure.
    originalFd_ = original.release();
}

NetLab::~NetLab() {
    // Back first: the lab's namespaces die only once nothing is inside them.
    if (originalFd_ >= 0) {
        ::setns(originalFd_, CLONE_NEWNET);
        ::close(originalFd_);
    }
    // Cleared only after setns, so the host namespace is no longer the thread's own when its
    // descriptor is closed.
    namespaces_.clear();
}

NetLab::Ns& NetLab::host() {
    // The host is the first element, pushed by the constructor; device namespaces always follow
    // it.
    return *namespaces_.front();
}

NetLab::Ns& NetLab::addDevice(const std::string& name) {
    auto ns = std::make_unique<Ns>();
    ns->name_ = name;
    // unshare acts on the calling thread, so it runs on a throwaway thread; afterwards the new
    // namespace is kept alive only by the descriptor opened here.
    onFreshThread([&] {
        if (::unshare(CLONE_NEWNET) < 0) throwErrno("unshare(CLONE_NEWNET) for " + name);
        loopbackUp();
        ns->fd_ = openThreadNetNs().release();
    });
    namespaces_.push_back(std::move(ns));
    return *namespaces_.back();
}

// The peer end is moved into b by giving b.path() to netns, since ip accepts a namespace file
// path.
void NetLab::link(Ns& a, const std::string& aIf, Ns& b, const std::string& bIf) {
    // Always "name X": a bare first word after "add" is parsed as an address.
    check(a, {"ip", "link", "add", "name", aIf, "type", "veth", "peer", "name", bIf, "netns",
              b.path()});
    // b's end was moved at creation, so it has to be brought up from inside b.
    check(a, {"ip", "link", "set", "dev", aIf, "up"});
    check(b, {"ip", "link", "set", "dev", bIf, "up"});
}

void NetLab::addAddress(Ns& ns, const std::string& ifName, const std::string& cidr) {
    check(ns, {"ip", "addr", "add", cidr, "dev", ifName});
}

void NetLab::addRoute(Ns& ns, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"ip", "route", "add"};
    argv.insert(argv.end(), args.begin(), args.end());
    check(ns, argv);
}

void NetLab::setMac(Ns& ns, const std::string& ifName, const std::string& mac) {
    check(ns, {"ip", "link", "set", "dev", ifName, "address", mac});
}

unsigned NetLab::ifIndex(Ns& ns, const std::string& ifName) {
    unsigned index = 0;
    // if_nametoindex returns 0 for an unknown name, and that 0 is passed through to the caller.
    runIn(ns, [&] { index = ::if_nametoindex(ifName.c_str()); });
    return index;
}

CommandResult NetLab::run(Ns& ns, const std::vector<std::string>& argv) {
    CommandResult result;
    // spawnAndWait runs on a thread that has entered ns, so the child process starts in ns.
    runIn(ns, [&] { result = spawnAndWait(argv); });
    return result;
}

std::string NetLab::check(Ns& ns, const std::vector<std::string>& argv) {
    CommandResult result = run(ns, argv);
    // The message carries the command, the namespace name, the status and the combined output,
    // including ip's own stderr complaint.
    if (result.status != 0)
        throw std::runtime_error("NetLab: `" + joinArgs(argv) + "` in " + ns.name() +
                                 " exited with " + std::to_string(result.status) + ": " +
                                 result.output);
    return result.output;
}

std::jthread NetLab::spawn(Ns& ns, std::function<void(std::stop_token)> fn) {
    // Only the descriptor is copied into the thread; the Ns itself is not captured.
    const int fd = ns.fd();
    return std::jthread([fd, fn = std::move(fn)](std::stop_token stop) {
        // setns comes before fn, so every socket fn opens belongs to ns.
        enterNamespace(fd);
        fn(std::move(stop));
    });
}

void NetLab::runIn(Ns& ns, const std::function<void()>& fn) {
    const int fd = ns.fd();
    onFreshThread([&] {
        enterNamespace(fd);
        fn();
    });
}

void dropNetAdminOnThisThread() {
    // Version 3 uses two data words of 32 capabilities each, hence the array of two.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) throw std::runtime_error("capget");
    // CAP_NET_ADMIN is 12, so this clears bit 1 << 12 in data[0].
    const unsigned bit = 1u << (CAP_NET_ADMIN % 32);
    data[CAP_NET_ADMIN / 32].effective &= ~bit;
    data[CAP_NET_ADMIN / 32].permitted &= ~bit;
    data[CAP_NET_ADMIN / 32].inheritable &= ~bit;
    if (::syscall(SYS_capset, &header, data) != 0) throw std::runtime_error("capset");
}

HostAddressTable labHostAddresses() {
    HostAddressTable table;
    // The callback given here is empty, so the strings it would receive are discarded.
    readHostAddresses(table, [](const std::string&) {});
    return table;
}
