// The loader exchange and the sender against a loader played on a pty, and
// the checks that come before an upgrade.

#include "firmware/serial_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "firmware/firmware_file.h"
#include "tests/firmware/fake_loader_fixture.h"
#include "tests/serial/pty_pair.h"
#include "tests/test_worker_context.h"

namespace fs = std::filesystem;

namespace {

// The waits at a tenth: 200 ms per collecting round, 3.6 s to the start limit.
constexpr double kScale = 0.1;

// Truncates any earlier file; the process id keeps concurrent test runs apart.
fs::path writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path p = fs::path(::testing::TempDir()) / (name + "_" + std::to_string(::getpid()));
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return p;
}

// The first three bytes form the header that checkFirmwareFile accepts when the magic is required.
// The same header with 0xF2 as its third byte is refused as unrecognised.
std::vector<std::uint8_t> image(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 3);
    v[0] = 0x55;
    v[1] = 0xAA;
    v[2] = 0xF1;
    return v;
}

struct LoaderCase {
    const char* name;
    FakeLoaderScript script;
    FirmwareUpgradeResult result;
    XmodemSender::Failure failure;
    // The NAK case counts 12 here: one first send and 11 resends of block 1.
    int blocksWritten;  // by the sender, resent ones included
};

void PrintTo(const LoaderCase& c, std::ostream* os) {
    *os << c.name;
}

class SerialLoaderCases : public ::testing::TestWithParam<LoaderCase> {};

}  // namespace

TEST_P(SerialLoaderCases, EndsAsTheLoaderBehaves) {
    const LoaderCase& c = GetParam();
    const auto bytes = image(129);
    const fs::path path = writeFile(std::string("loader_") + c.name, bytes);
    // Opened read-only; the sender reads the image from this descriptor, with its size given
    // separately.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(file);

    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    auto port = LoaderPort::open(pty.slave(), 19200, "/dev");
    ASSERT_TRUE(port);
    FakeLoaderScript script = c.script;
    script.nakDelay = std::chrono::milliseconds(300);  // past one collecting round
    FakeLoader loader(pty.master(), script);
    loader.start();

    TestWorkerContext tc;
    const SerialLoaderOutcome out =
        runSerialLoader(*port, file.get(), bytes.size(), FirmwareTiming{}.scaled(kScale), tc.ctx);
    loader.finish();
    const FakeLoader::Record rec = loader.record();

    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.transferFailure, c.failure);
    EXPECT_EQ(out.blocksWritten, c.blocksWritten);
    // Each block the sender wrote must have arrived at the loader, and none may have arrived
    // damaged.
    EXPECT_EQ(rec.blocks, c.blocksWritten) << "blocks the loader saw";
    EXPECT_EQ(rec.badBlocks, 0);
    switch (c.result) {
        case FirmwareUpgradeResult::Ok: {
            // (129 + 127) / 128 = 2 blocks.
            EXPECT_EQ(out.totalBlocks, 2);
            auto padded = bytes;
            padded.resize(256, kXmodemPad);
            EXPECT_TRUE(rec.image == padded);
            EXPECT_TRUE(rec.gotEot);
            EXPECT_TRUE(rec.gotFinalKey);
            const auto msgs = tc.progress.messages();
            // The last block's progress message shows the whole count, 2 of 2.
            EXPECT_NE(std::find(msgs.begin(), msgs.end(), "downloading...2/2 package"), msgs.end());
            break;
        }
        case FirmwareUpgradeResult::NoLoaderMenu:
            EXPECT_EQ(rec.received, "") << "nothing may reach a loader without an update entry";
            break;
        default:
            EXPECT_FALSE(rec.gotEot);
            // Failed transfers still got past the menu: the loader's first received byte is "U",
            // but no EOT followed.
            EXPECT_EQ(rec.received.substr(0, 1), "U");
            break;
    }
    if (c.script.nakEveryBlock) {
        // One transmission plus 11 retries before the sender gives up.
        EXPECT_EQ(rec.transmissionsOfBlock1, 12);
    }
    fs::remove(path);
}

INSTANTIATE_TEST_SUITE_P(
    Loader, SerialLoaderCases,
    ::testing::Values(
        // 129 bytes: two blocks, the second carrying one byte and 127 fillers.
        LoaderCase{"TwoBlocks", {}, FirmwareUpgradeResult::Ok, XmodemSender::Failure::None, 2},
        // The first transmission and 11 retries of block 1.
        LoaderCase{"NakForever",
                   {.nakEveryBlock = true},
                   FirmwareUpgradeResult::DownloadFailed,
                   XmodemSender::Failure::TooManyRetries,
                   12},
        // "C" asks for CRC mode, which the sender does not speak: it waits for
        // a NAK until the start limit.
        LoaderCase{"AsksForCrc",
                   {.start = FakeLoaderScript::Start::AskCrc},
                   FirmwareUpgradeResult::DownloadFailed,
                   XmodemSender::Failure::NoStart,
                   0},
        LoaderCase{"NoUpdateInMenu",
                   {.offersUpdate = false},
                   FirmwareUpgradeResult::NoLoaderMenu,
                   XmodemSender::Failure::None,
                   0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CollectInput, KeepsAtMost1024BytesAndNoByteBeyondTheNumberAsked) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    auto port = LoaderPort::open(pty.slave(), 115200, "/dev");
    ASSERT_TRUE(port);
    std::stop_source stop;

    ASSERT_TRUE(pty.send("AB"));
    std::string one;
    // eventually retries until the pty has delivered the bytes. The limit of 1 keeps "A" and
    // leaves "B" waiting on the port.
    ASSERT_TRUE(eventually([&] {
        return collectInput(*port, one, std::chrono::milliseconds(50), stop.get_token(), 1) == 1;
    }));
    EXPECT_EQ(one, "A");

    // 1500 bytes exceed the cap, so the call stops at kCollectMax and leaves the rest unread.
    ASSERT_TRUE(pty.send(std::string(1500, 'x')));
    std::string all;
    EXPECT_EQ(collectInput(*port, all, std::chrono::milliseconds(300), stop.get_token()),
              static_cast<int>(kCollectMax));
    EXPECT_EQ(all.substr(0, 2), "Bx") << "the byte left by the first call comes first";

    // With the token already stopped, the call reports kCollectStopped instead of a byte count.
    stop.request_stop();
    std::string none;
    EXPECT_EQ(collectInput(*port, none, std::chrono::seconds(5), stop.get_token()),
              kCollectStopped);
}

TEST(LoaderPort, SecondOpenerIsRefusedWhileTheUpgradeHoldsThePort) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    {
        auto first = LoaderPort::open(pty.slave(), 19200, "/dev");
        ASSERT_TRUE(first);
        // Cleared first, so an EBUSY seen afterwards comes from the refused second open.
        errno = 0;
        EXPECT_FALSE(LoaderPort::open(pty.slave(), 19200, "/dev"));
        EXPECT_EQ(errno, EBUSY);
    }
    // The first port closed when its scope ended, so a new open succeeds.
    EXPECT_TRUE(LoaderPort::open(pty.slave(), 19200, "/dev")) << "closing ends the exclusive mode";
    // A name that names no device is refused.
    EXPECT_FALSE(LoaderPort::open("COM0", 19200, "/dev"));
}

TEST(FirmwareFile, ChecksInTheDialogsOrder) {
    const fs::path good = writeFile("fw_good.aff", image(3));
    const fs::path shortFile = writeFile("fw_short.aff", {0x55, 0xAA});
    const fs::path foreign = writeFile("fw_foreign.aff", {0x55, 0xAA, 0xF2, 0x00});
    const fs::path unreadable = writeFile("fw_unreadable.aff", image(8));
    ::chmod(unreadable.c_str(), 0);
    // Root can read the file despite mode 0, so the OpenFailed check runs only for other users.
    const bool rootReads = ::access(unreadable.c_str(), R_OK) == 0;

    struct Case {
        fs::path path;
        bool requireMagic;
        FirmwareFileCheck expected;
        std::string_view message;
    };
    // The table follows the dialog's order of checks. The two-byte file fails reading whether or
    // not the header is required, while the foreign header fails only when it is.
    const Case cases[] = {
        {"", true, FirmwareFileCheck::Blank, "file can't be blank"},
        {good.string() + ".missing", true, FirmwareFileCheck::Missing, "file isn't exists"},
        {shortFile, true, FirmwareFileCheck::ReadFailed, "read file failed"},
        {foreign, true, FirmwareFileCheck::Unrecognised, "file can't be recognised"},
        {foreign, false, FirmwareFileCheck::Ok, ""},
        {shortFile, false, FirmwareFileCheck::ReadFailed, "read file failed"},
        {good, true, FirmwareFileCheck::Ok, ""},
    };
    for (const Case& c : cases) {
        const FirmwareFileCheck got = checkFirmwareFile(c.path, c.requireMagic);
        EXPECT_EQ(got, c.expected) << c.path;
        EXPECT_EQ(firmwareFileMessage(got), c.message) << c.path;
    }
    // Root reads a file whatever its mode.
    if (!rootReads) {
        // Uses the default requireMagic argument.
        EXPECT_EQ(checkFirmwareFile(unreadable), FirmwareFileCheck::OpenFailed);
    }
    // Restores nothing: the files, the unreadable one included, are simply deleted.
    for (const auto& p : {good, shortFile, foreign, unreadable}) fs::remove(p);
}
