/*
 * Adds an IPv4 address to an interface through a route netlink socket. The constructor allocates
 * and connects the socket and stores any failure in openError_ instead of throwing, so each add()
 * reports that same error. add() builds an rtnl_addr with the local address and prefix, sends one
 * add request, and turns a negative libnl code into text.
 */
#include "devsim/module_address.h"

#include <netlink/addr.h>
#include <netlink/errno.h>
#include <netlink/netlink.h>
#include <netlink/route/addr.h>
#include <netlink/socket.h>

namespace devsim {

namespace {
// These deleters drop the libnl references on every return path of add().
struct AddrDeleter {
    void operator()(nl_addr* a) const { nl_addr_put(a); }
};
struct RtnlAddrDeleter {
    void operator()(rtnl_addr* a) const { rtnl_addr_put(a); }
};
}  // namespace

void ModuleAddresses::SockDeleter::operator()(nl_sock* s) const {
    nl_socket_free(s);
}

ModuleAddresses::ModuleAddresses() : sock_(nl_socket_alloc()) {
    if (!sock_)
        openError_ = -NLE_NOMEM;
    else if (const int err = nl_connect(sock_.get(), NETLINK_ROUTE); err < 0)
        openError_ = err;
}

ModuleAddresses::~ModuleAddresses() = default;

bool ModuleAddresses::add(int ifindex, in_addr_t address, int prefix, std::string& error) {
    // Each step runs only while no earlier step failed, so one error code carries through to the
    // report at the end.
    int err = openError_;
    std::unique_ptr<rtnl_addr, RtnlAddrDeleter> addr(rtnl_addr_alloc());
    std::unique_ptr<nl_addr, AddrDeleter> local(nl_addr_build(AF_INET, &address, sizeof address));
    if (err == 0 && (!addr || !local)) err = -NLE_NOMEM;
    if (err == 0) {
        nl_addr_set_prefixlen(local.get(), prefix);
        rtnl_addr_set_ifindex(addr.get(), ifindex);
        err = rtnl_addr_set_local(addr.get(), local.get());
    }
    if (err >= 0) {
        rtnl_addr_set_prefixlen(addr.get(), prefix);
        err = rtnl_addr_add(sock_.get(), addr.get(), 0);
    }
    if (err < 0) error = nl_geterror(err);
    return err >= 0;
}

}  // namespace devsim
