// The TFTP client against tftpd-hpa and against a module's TFTP side that
// misbehaves on request.
#include <arpa/inet.h>
#include <fcntl.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/test_worker_context.h"
#include "tests/webimage/tftp_lab_fixture.h"
#include "webimage/tftp_client.h"
#include "webimage/tftp_packets.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::string_view_literals;

// Copies every byte of the view, embedded NULs included, so the `sv` literals below keep their
// zero separators.
Bytes bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// The expectations show that the name is whatever follows the last backslash, slash or drive
// colon, and that a trailing separator leaves an empty name.
TEST(TftpPackets, WriteRequestNamesTheFileAfterItsLastSeparator) {
    struct Case {
        const char* path;
        const char* name;
    };
    for (const Case& c :
         {Case{"C:\\pages\\site.anf", "site.anf"}, Case{"/tmp/out/site.anf", "site.anf"},
          Case{"C:site.anf", "site.anf"}, Case{"site.anf", "site.anf"}, Case{"dir/", ""}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(tftpFileName(c.path), c.name);
    }
    const Bytes request = tftpWriteRequest("site.anf", 64640);
    EXPECT_EQ(request, bytesOf("\0\2site.anf\0octet\0tsize\0"
                               "64640\0"sv));
    // The 16 fixed bytes are the two-byte opcode, the name's NUL, "octet\0", "tsize\0" and the
    // size's NUL; the 5 is the digit count of 64640, so 8 + 5 + 16 = 29 bytes.
    EXPECT_EQ(request.size(), std::string("site.anf").size() + 5 + 16);
    EXPECT_EQ(tftpWriteRequest("a", 0), bytesOf("\0\2a\0octet\0tsize\0"
                                                "0\0"sv));
}

// An acknowledgement passes only with opcode 4, exactly four bytes and the matching big-endian
// block; longer, shorter, wrong-opcode and option-acknowledgement packets all fail.
TEST(TftpPackets, OnlyAnExactAcknowledgementCounts) {
    EXPECT_TRUE(isTftpAck(Bytes{0, 4, 0, 0}, 0));
    EXPECT_TRUE(isTftpAck(Bytes{0, 4, 0x01, 0x02}, 0x0102));
    for (const Bytes& other : {Bytes{0, 4, 0, 1}, Bytes{0, 4, 1, 0}, Bytes{0, 4, 0, 0, 0},
                               Bytes{0, 4, 0}, Bytes{}, Bytes{1, 4, 0, 0}, Bytes{0, 6, 0, 0},
                               bytesOf("\0\6tsize\0"
                                       "1\0"sv)}) {
        EXPECT_FALSE(isTftpAck(other, 0)) << ::testing::PrintToString(other);
    }
    // Only the first 512 of the 600 bytes are passed, so the packet is a four-byte header plus
    // 512; block 0x0203 is written high byte first, as 2, 3.
    const Bytes data(600, 0xAB);
    const Bytes packet = tftpDataPacket(0x0203, {data.data(), 512});
    ASSERT_EQ(packet.size(), 516u);
    EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 4), (Bytes{0, 3, 2, 3}));
}

// Each put writes the bytes to a fresh temporary file, opens it read-only and sends it through a
// new client to the lab module's address on the TFTP port, with the timing scaled by 0.05.
class TftpPut : public ::testing::Test {
  protected:
    TftpPutResult put(TftpLab& l, const Bytes& bytes, const std::string& name = "site.anf") {
        const auto path = files.path() / name;
        writeFileBytes(path, bytes);
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        TftpClient client(tc.ctx, timing);
        // Both the address from `addressOf` and the port from `htons` are in network byte order.
        return client.put(addressOf(l.moduleIp.c_str()), htons(kTftpPort), name, fd.get());
    }

    TestWorkerContext tc;
    TftpTiming timing = TftpTiming{}.scaled(0.05);
    TempDir files;
};

TEST_F(TftpPut, RealServerReceivesEveryFileIntact) {
    if (const std::string why = TftpdServer::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
    TftpLab l;
    TftpdServer server(l, true);
    // The sizes straddle the 512-byte block boundary: empty, one short, exactly one, one over, two
    // whole blocks, and just over a mebibyte. The size also seeds the bytes, so each file differs.
    for (const std::size_t size : {0u, 511u, 512u, 513u, 1024u, (1u << 20) + 77u}) {
        SCOPED_TRACE(size);
        const Bytes bytes = testBytes(size, static_cast<unsigned>(size));
        const std::string name = "f" + std::to_string(size) + ".anf";
        ASSERT_EQ(put(l, bytes, name), TftpPutResult::Ok);
        // `waitForFile` polls until the file reaches the expected size before reading it back.
        EXPECT_EQ(server.waitForFile(name, size), bytes);
    }
}

// Started without refusing tsize, the server answers with an option acknowledgement, which the
// client reports as a failed request.
TEST_F(TftpPut, OptionAcknowledgementIsRefused) {
    if (const std::string why = TftpdServer::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
    TftpLab l;
    TftpdServer server(l, false);
    EXPECT_EQ(put(l, testBytes(700)), TftpPutResult::RequestFailed);
    // Nothing but the request went out: the server holds the new file, empty.
    EXPECT_TRUE(server.waitForFile("site.anf", 0).empty());
}

// The fake module: which packets went out, and the result.
struct FaultCase {
    const char* name;
    FakeTftpFaults faults;
    std::size_t size;
    TftpPutResult result;
    std::size_t requests;
    std::vector<int> blocks;  // DATA block numbers as the module saw them
};

TEST_F(TftpPut, ModuleFaults) {
    using RA = FakeTftpFaults::RequestAnswer;
    // The fault fields are, in order: how the request is answered, the block acknowledged with the
    // previous number, the block whose first acknowledgement is dropped, silence after the
    // request, and stray acknowledgements. The "silent module" case expects three identical
    // requests, and "no acknowledgement of data" expects block 1 three times.
    const FaultCase cases[] = {
        {"whole blocks end without an empty one", {}, 1024, TftpPutResult::Ok, 1, {1, 2}},
        {"one short block", {}, 130, TftpPutResult::Ok, 1, {1}},
        {"option acknowledgement", {RA::OptionAck}, 700, TftpPutResult::RequestFailed, 1, {}},
        {"silent module", {RA::Silent}, 700, TftpPutResult::RequestFailed, 3, {}},
        {"block 2 acknowledged as block 1",
         {RA::Ack, 2},
         1500,
         TftpPutResult::PutFailed,
         1,
         {1, 2}},
        {"lost acknowledgement", {RA::Ack, 0, 2}, 1500, TftpPutResult::Ok, 1, {1, 2, 2, 3}},
        {"no acknowledgement of data",
         {RA::Ack, 0, 0, true},
         700,
         TftpPutResult::PutFailed,
         1,
         {1, 1, 1}},
        {"answers from elsewhere are ignored",
         {RA::Ack, 0, 0, false, true},
         1500,
         TftpPutResult::Ok,
         1,
         {1, 2, 3}},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        TftpLab l;
        FakeTftpModule module(l, c.faults);
        const Bytes bytes = testBytes(c.size);
        EXPECT_EQ(put(l, bytes), c.result);
        EXPECT_EQ(module.requests().size(), c.requests);
        for (const Bytes& request : module.requests())
            EXPECT_EQ(request, tftpWriteRequest("site.anf", c.size));
        std::vector<int> blocks;
        for (const auto& p : module.packets()) blocks.push_back(p.block);
        EXPECT_EQ(blocks, c.blocks);
        // Received bytes are compared only on success, because a failed transfer leaves a partial
        // file.
        if (c.result == TftpPutResult::Ok) {
            EXPECT_EQ(module.received(), bytes);
        }
    }
}

// 1100 bytes make blocks of 512, 512 and 76. The first acknowledgement of block 2 is dropped, so
// "send packet 2" is reported twice.
TEST_F(TftpPut, ProgressNamesEachPacketSend) {
    TftpLab l;
    FakeTftpModule module(l, {FakeTftpFaults::RequestAnswer::Ack, 0, 2});
    ASSERT_EQ(put(l, testBytes(1100)), TftpPutResult::Ok);
    EXPECT_EQ(tc.progress.messages(),
              (std::vector<std::string>{"send request...", "send packet 1", "send packet 2",
                                        "send packet 2", "send packet 3"}));
}

TEST_F(TftpPut, StopEndsEveryWait) {
    using RA = FakeTftpFaults::RequestAnswer;
    struct Case {
        const char* name;
        FakeTftpFaults faults;
    };
    // A long answer wait, so the stop, not a time-out, ends the transfer.
    timing.answerWait = std::chrono::minutes(1);
    for (const Case& c : {Case{"waiting for the request's answer", {RA::Silent}},
                          Case{"waiting for a block's answer", {RA::Ack, 0, 0, true}}}) {
        SCOPED_TRACE(c.name);
        TftpLab l;
        FakeTftpModule module(l, c.faults);
        // A separate context keeps this stop away from the fixture's `tc`, which the last case
        // stops on its own.
        TestWorkerContext stopped;
        // The thread waits for the first request. In the silent-after-request case it then polls
        // for up to 2000 × 10 ms until block 1 has arrived, and only then requests the stop.
        std::jthread canceller([&] {
            module.waitForRequests(1, std::chrono::seconds(20));
            // Where the request is answered, stop once the first block is out.
            for (int i = 0; i < 2000 && c.faults.silentAfterRequest && module.packets().empty();
                 ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            stopped.stop.request_stop();
        });
        const auto path = files.path() / "site.anf";
        writeFileBytes(path, testBytes(700));
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        TftpClient client(stopped.ctx, timing);
        EXPECT_EQ(client.put(addressOf(l.moduleIp.c_str()), htons(kTftpPort), "site.anf", fd.get()),
                  TftpPutResult::Stopped);
        // With a one-minute answer wait, nothing is resent before the stop, so exactly one request
        // and at most one data packet are seen.
        EXPECT_EQ(module.requests().size(), 1u);
        if (c.faults.silentAfterRequest) {
            EXPECT_EQ(module.packets().size(), 1u);
        }
    }
    // Stopped before it starts: nothing is sent.
    TftpLab l;
    FakeTftpModule module(l);
    // The fixture's context is stopped before the put, so the listener must see no request.
    tc.stop.request_stop();
    EXPECT_EQ(put(l, testBytes(10)), TftpPutResult::Stopped);
    EXPECT_TRUE(module.requests().empty());
}

}  // namespace
