// One ICMP echo against printers played by device namespaces of a NetLab,
// through either kind of socket.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>

#include "net/icmp_echo.h"
#include "net/ipv4_text.h"
#include "tests/netlab/netlab.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kTimeout = 500ms;

std::uint32_t ip(const char* text) {
    return *parseIpv4(text);
}

void writeSysctl(const char* path, const std::string& value) {
    std::ofstream out(path);
    out << value;
    out.close();
    if (!out) throw std::runtime_error(std::string("cannot write ") + path);
}

// Lets our group open ICMP datagram sockets in the calling thread's
// namespace. A new namespace starts with them refused to everybody.
void allowDatagramSockets() {
    const std::string gid = std::to_string(::getgid());
    writeSysctl("/proc/sys/net/ipv4/ping_group_range", gid + " " + gid);
}

// The PC at 198.51.100.1 with two printers on its subnet: one answers pings,
// one has them switched off.
class IcmpEchoTest : public ::testing::TestWithParam<IcmpSocketKind> {
  protected:
    void SetUp() override {
        NetLab::Ns& answering = lab_.addDevice("answering");
        NetLab::Ns& silent = lab_.addDevice("silent");
        lab_.link(lab_.host(), "h0", answering, "a0");
        lab_.link(lab_.host(), "h1", silent, "s0");
        lab_.addAddress(lab_.host(), "h0", "198.51.100.1/25");
        lab_.addAddress(answering, "a0", "198.51.100.20/25");
        lab_.addAddress(lab_.host(), "h1", "198.51.100.129/25");
        lab_.addAddress(silent, "s0", "198.51.100.140/25");
        lab_.runIn(silent, [] { writeSysctl("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1"); });
        if (GetParam() == IcmpSocketKind::Datagram) allowDatagramSockets();
    }

    NetLab lab_;
};

TEST_P(IcmpEchoTest, OnlyTheTargetsOwnReplyCounts) {
    IcmpEcho echo;
    ASSERT_TRUE(echo.isOpen()) << echo.openError();
    EXPECT_EQ(echo.kind(), GetParam());

    EXPECT_EQ(echo.ping(ip("198.51.100.20"), kTimeout), IcmpEchoResult::Reply);
    // The same socket again: the sequence moves on.
    EXPECT_EQ(echo.ping(ip("198.51.100.20"), kTimeout), IcmpEchoResult::Reply);
    EXPECT_EQ(echo.ping(ip("198.51.100.140"), kTimeout), IcmpEchoResult::NoReply);
    EXPECT_EQ(echo.ping(ip("198.51.100.99"), kTimeout), IcmpEchoResult::NoReply);  // nobody
    EXPECT_EQ(echo.ping(ip("203.0.113.7"), kTimeout), IcmpEchoResult::NoReply);    // no route
}

TEST_P(IcmpEchoTest, RepliesToAnotherPingerAreNotTaken) {
    // Another program keeps pinging the answering printer while we ping the
    // silent one: a raw socket sees those replies too.
    std::atomic<bool> answered{false};
    std::jthread other = lab_.spawn(lab_.host(), [&answered](std::stop_token stop) {
        IcmpEcho pinger(false);
        while (!stop.stop_requested())
            if (pinger.ping(ip("198.51.100.20"), 100ms, stop) == IcmpEchoResult::Reply)
                answered = true;
    });
    IcmpEcho echo;
    ASSERT_TRUE(echo.isOpen());
    EXPECT_EQ(echo.ping(ip("198.51.100.140"), kTimeout), IcmpEchoResult::NoReply);
    other.request_stop();
    other.join();
    EXPECT_TRUE(answered);  // the other pings did get their replies meanwhile
}

INSTANTIATE_TEST_SUITE_P(Sockets, IcmpEchoTest,
                         ::testing::Values(IcmpSocketKind::Datagram, IcmpSocketKind::Raw),
                         [](const auto& info) {
                             return info.param == IcmpSocketKind::Datagram ? "Datagram" : "Raw";
                         });

TEST(IcmpEchoStop, AStopRequestEndsTheWait) {
    NetLab lab;
    NetLab::Ns& printer = lab.addDevice("printer");
    lab.link(lab.host(), "h0", printer, "p0");
    lab.addAddress(lab.host(), "h0", "198.51.100.1/24");
    IcmpEcho echo(false);
    ASSERT_TRUE(echo.isOpen());
    std::stop_source stop;
    stop.request_stop();
    // A stop already requested ends the wait before its five seconds.
    EXPECT_EQ(echo.ping(ip("198.51.100.99"), 5s, stop.get_token()), IcmpEchoResult::Stopped);
}

}  // namespace
