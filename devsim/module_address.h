#pragma once
// A simulated module that was written a new IP address takes it: the address
// is added to the module's interface. The old address stays on the interface,
// since removing a primary address would take every other module's address of
// that subnet with it on a shared link; the server stops answering there
// instead.

#include <netinet/in.h>

#include <memory>
#include <string>

struct nl_sock;

namespace devsim {

class ModuleAddresses {
  public:
    // Opens a route netlink socket in the calling thread's network namespace,
    // which is where every later change goes, whichever thread makes it.
    ModuleAddresses();
    ~ModuleAddresses();
    ModuleAddresses(const ModuleAddresses&) = delete;
    ModuleAddresses& operator=(const ModuleAddresses&) = delete;

    // Adds `address` (network order) with `prefix` to interface `ifindex`.
    // False with `error` set when it could not (no CAP_NET_ADMIN, ...).
    bool add(int ifindex, in_addr_t address, int prefix, std::string& error);

  private:
    struct SockDeleter {
        void operator()(nl_sock* s) const;
    };
    std::unique_ptr<nl_sock, SockDeleter> sock_;
    int openError_ = 0;
};

}  // namespace devsim
