/*
 * Tests NetLab itself, each one inside a lab so its checks run in a private namespace. They cover
 * refusal beside a foreign interface, and teardown that returns the thread and removes every
 * interface. They also cover a datagram crossing a veth from a device thread to the host, and how
 * run and check report output, status and failures.
 */
#include "tests/netlab/netlab.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "net/unique_fd.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The inode of the thread's netns link identifies the namespace, so equal values mean the same
// namespace.
ino_t currentNetNs() {
    struct stat st {};
    if (::stat("/proc/thread-self/ns/net", &st) != 0) throw std::runtime_error("stat netns");
    return st.st_ino;
}

sockaddr_in ipv4(const char* text, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, text, &a.sin_addr);
    return a;
}

}  // namespace

TEST(NetLab, RefusesToStartBesideAForeignInterface) {
    // The outer lab gives a host namespace where adding x0/x1 changes nothing outside the test.
    NetLab outer;
    // An interface the lab did not create, as the machine's own namespace would have.
    outer.check(outer.host(),
                {"ip", "link", "add", "name", "x0", "type", "veth", "peer", "name", "x1"});
    // The inner lab is built on a runIn thread that sits in outer's host namespace, so it sees x0
    // and x1.
    outer.runIn(outer.host(), [] {
        const ino_t before = currentNetNs();
        try {
            NetLab lab;
            ADD_FAILURE() << "NetLab started beside x0/x1";
        } catch (const NetLabRefused& e) {
            // The message names whichever of x0 or x1 the check meets first, so only the common
            // prefix is matched.
            EXPECT_THAT(e.what(), HasSubstr("interface 'x"));
            EXPECT_THAT(e.what(), HasSubstr("unshare -n"));
        }
        EXPECT_EQ(currentNetNs(), before) << "a refused lab must not move the thread";
    });
}

TEST(NetLab, TeardownReturnsTheThreadAndLeavesNoInterface) {
    const ino_t start = currentNetNs();
    {
        NetLab outer;  // plays the namespace the test run was started in
        const ino_t outerNs = currentNetNs();
        EXPECT_NE(outerNs, start);
        // The inner lab's thread starts in outer's host namespace, so its teardown is checked
        // against outerNs rather than start.
        outer.runIn(outer.host(), [&] {
            {
                NetLab lab;
                EXPECT_NE(currentNetNs(), outerNs);
                auto& dev = lab.addDevice("module");
                lab.link(lab.host(), "h0", dev, "d0");
                lab.addAddress(dev, "d0", "198.51.100.20/24");
                // d0 left the host at creation, moving into the device namespace, so only h0 shows
                // here.
                EXPECT_THAT(interfaceNames(), ElementsAre("lo", "h0"));
                EXPECT_THAT(lab.check(dev, {"ip", "-o", "addr", "show", "dev", "d0"}),
                            HasSubstr("198.51.100.20/24"));
            }
            EXPECT_EQ(currentNetNs(), outerNs);
            // h0 disappeared along with the inner lab's host namespace.
            EXPECT_THAT(interfaceNames(), ElementsAre("lo"));
        });
        EXPECT_THAT(interfaceNames(), ElementsAre("lo"));
    }
    EXPECT_EQ(currentNetNs(), start);
}

TEST(NetLab, VethCarriesADatagramFromADeviceThreadToTheHost) {
    NetLab lab;
    auto& dev = lab.addDevice("module");
    lab.link(lab.host(), "h0", dev, "d0");
    lab.addAddress(lab.host(), "h0", "198.51.100.1/24");
    lab.addAddress(dev, "d0", "198.51.100.20/24");

    UniqueFd rx(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in local = ipv4("198.51.100.1", 0);
    // Port 0 lets the kernel choose a port; getsockname reads it back into local, which is the
    // address the sender uses.
    ASSERT_EQ(::bind(rx.get(), reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    socklen_t len = sizeof local;
    ASSERT_EQ(::getsockname(rx.get(), reinterpret_cast<sockaddr*>(&local), &len), 0);

    // The jthread's destructor at the end of the block below joins it, so sendErrno is final once
    // the block ends.
    int sendErrno = -1;
    {
        auto sender = lab.spawn(dev, [&](std::stop_token) {
            UniqueFd tx(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            // Binding to the device's address works only inside the device namespace.
            sockaddr_in from = ipv4("198.51.100.20", 0);
            if (::bind(tx.get(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
                sendErrno = errno;
                return;
            }
            const char msg[] = "hello";
            // 0 means all 5 bytes went out; otherwise errno is kept.
            sendErrno = ::sendto(tx.get(), msg, 5, 0, reinterpret_cast<sockaddr*>(&local),
                                 sizeof local) == 5
                            ? 0
                            : errno;
        });
    }
    ASSERT_EQ(sendErrno, 0);

    pollfd p{rx.get(), POLLIN, 0};
    // Waits at most 5000 ms for the datagram.
    ASSERT_EQ(::poll(&p, 1, 5000), 1) << "no datagram arrived";
    char buf[16] = {};
    sockaddr_in peer{};
    socklen_t peerLen = sizeof peer;
    ASSERT_EQ(
        ::recvfrom(rx.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&peer), &peerLen), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    char peerText[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, peerText, sizeof peerText);
    // The source address is the device's, so the datagram came from the device namespace.
    EXPECT_STREQ(peerText, "198.51.100.20");
}

TEST(NetLab, RunCapturesOutputStatusAndFailures) {
    NetLab lab;
    const CommandResult ok = lab.run(lab.host(), {"ip", "-o", "link", "show"});
    EXPECT_EQ(ok.status, 0);
    // The lab's own loopback appears in the one-line output as "lo:".
    EXPECT_THAT(ok.output, HasSubstr("lo:"));

    // The complaint arrives on stderr and must be in the output too.
    const CommandResult bad = lab.run(lab.host(), {"ip", "link", "show", "dev", "nosuch0"});
    EXPECT_NE(bad.status, 0);
    EXPECT_THAT(bad.output, HasSubstr("nosuch0"));

    try {
        lab.check(lab.host(), {"ip", "link", "show", "dev", "nosuch0"});
        ADD_FAILURE() << "check accepted a failing command";
    } catch (const std::runtime_error& e) {
        // check's exception includes ip's complaint taken from the captured output.
        EXPECT_THAT(e.what(), HasSubstr("does not exist"));
    }
    // A program that cannot be found makes run throw instead of returning a status.
    EXPECT_THROW(lab.run(lab.host(), {"no-such-program-netlab"}), std::runtime_error);
    // runIn rethrows fn's exception with its own type intact.
    EXPECT_THROW(lab.runIn(lab.host(), [] { throw std::logic_error("inside"); }), std::logic_error);
}
