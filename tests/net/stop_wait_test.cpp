#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <stop_token>
#include <thread>

#include "net/stop_wait.h"
#include "net/unique_fd.h"

namespace {

using namespace std::chrono_literals;

struct Pipe {
    UniqueFd read, write;
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read.reset(fds[0]);
        write.reset(fds[1]);
    }
};

TEST(PollFor, ReadyTimedOutAndStopped) {
    Pipe p;
    std::stop_source stop;
    EXPECT_EQ(pollFor(p.read.get(), POLLIN, 0ms, stop.get_token()), PollResult::TimedOut);
    ASSERT_EQ(::write(p.write.get(), "x", 1), 1);
    EXPECT_EQ(pollFor(p.read.get(), POLLIN, 10s, stop.get_token()), PollResult::Ready);

    Pipe quiet;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(20ms);
        stop.request_stop();
    });
    // A minute's wait that the stop request ends.
    EXPECT_EQ(pollFor(quiet.read.get(), POLLIN, 60s, stop.get_token()), PollResult::Stopped);
}

TEST(PollFor, AClosedDescriptorFailsInsteadOfSpinning) {
    // High enough that the wait's own descriptors do not take the number.
    const int fd = 1000;
    ASSERT_EQ(::fcntl(fd, F_GETFD), -1);
    std::stop_source stop;
    errno = 0;
    // Before the fix this never returned: poll reports POLLNVAL at once, every time.
    EXPECT_EQ(pollFor(fd, POLLIN, 60s, stop.get_token()), PollResult::Failed);
    EXPECT_EQ(errno, EBADF);
}

TEST(PollFor, EventsNotAskedForDoNotOutliveTheDeadline) {
    // The write end of a pipe whose reader is gone reports POLLERR, which
    // counts as Ready (the write tells why); an empty read end asked for
    // POLLOUT only never becomes ready and must time out.
    Pipe p;
    std::stop_source stop;
    EXPECT_EQ(pollFor(p.read.get(), POLLOUT, 50ms, stop.get_token()), PollResult::TimedOut);
    p.read.reset();
    EXPECT_EQ(pollFor(p.write.get(), POLLOUT, 10s, stop.get_token()), PollResult::Ready);
}

}  // namespace
