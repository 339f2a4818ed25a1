#pragma once
// NetLab: a private little network for the tests. Every test that opens a
// socket builds its hosts here: the "host" namespace plays the PC (the code
// under test runs there), device namespaces play the printers and modules, and
// veth pairs connect them.
//
// The constructor refuses to start (throws NetLabRefused) when the network
// namespace it is started in holds any interface but "lo": that means the test
// runs in the machine's own namespace instead of under `unshare -n`, and nothing
// must be sent there. After the check it moves the calling thread into a fresh
// host namespace of its own, so tests running in parallel under one
// `unshare -n` do not see each other's interfaces. Threads started afterwards
// from the calling thread (workers of the code under test) inherit it.
// Everything is torn down in the destructor: the namespaces die with their last
// descriptor, veth pairs with them, and the calling thread returns to the
// namespace it came from.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/host_ip.h"

struct NetLabRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct CommandResult {
    int status = -1;     // exit status, -1 when it could not run or was killed
    std::string output;  // stdout and stderr together
};

class NetLab {
  public:
    // A network namespace owned by the lab (the host one or a device one).
    class Ns {
      public:
        const std::string& name() const { return name_; }
        int fd() const { return fd_; }
        // "/proc/<pid>/fd/<fd>": a path other programs (ip, nsenter) accept.
        std::string path() const;

        Ns() = default;
        ~Ns();
        Ns(const Ns&) = delete;
        Ns& operator=(const Ns&) = delete;

      private:
        friend class NetLab;
        std::string name_;
        int fd_ = -1;  // owned
    };

    NetLab();
    ~NetLab();
    NetLab(const NetLab&) = delete;
    NetLab& operator=(const NetLab&) = delete;

    Ns& host();
    // A new device namespace with its loopback up.
    Ns& addDevice(const std::string& name);

    // A veth pair: `hostIf` in `a`, `peerIf` in `b`, both up.
    void link(Ns& a, const std::string& aIf, Ns& b, const std::string& bIf);
    // "198.51.100.1/24" on an interface of a namespace.
    void addAddress(Ns& ns, const std::string& ifName, const std::string& cidr);
    // `ip route add <args...>` in the namespace, e.g. {"203.0.113.0/24", "dev", "d0"}.
    void addRoute(Ns& ns, const std::vector<std::string>& args);
    // Sets the link-layer address, e.g. "02:00:00:00:00:32".
    void setMac(Ns& ns, const std::string& ifName, const std::string& mac);
    // Interface index of ifName inside the namespace (0 when there is none).
    unsigned ifIndex(Ns& ns, const std::string& ifName);

    // Runs argv (no shell) in the namespace and waits for it; throws only when
    // the program cannot be started.
    CommandResult run(Ns& ns, const std::vector<std::string>& argv);
    // Same, but throws with the output when the exit status is not 0.
    std::string check(Ns& ns, const std::vector<std::string>& argv);

    // Runs fn on a new thread that has entered the namespace: sockets it opens
    // live there. The returned thread is joined by its destructor.
    std::jthread spawn(Ns& ns, std::function<void(std::stop_token)> fn);
    // Runs fn on a thread in the namespace and waits for it.
    void runIn(Ns& ns, const std::function<void()>& fn);

  private:
    int originalFd_ = -1;
    std::vector<std::unique_ptr<Ns>> namespaces_;
};

// Enters the namespace for the calling thread (setns); throws on failure.
void enterNamespace(int fd);

// Names of the interfaces in the calling thread's namespace, in index order.
std::vector<std::string> interfaceNames();

// Drops CAP_NET_ADMIN from the calling thread only (capset acts per thread),
// like a program started by a user without the file capability.
void dropNetAdminOnThisThread();

// The calling thread's host addresses (its lab's host namespace), as the
// programs read them at start-up.
HostAddressTable labHostAddresses();
