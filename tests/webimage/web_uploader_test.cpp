// The upload worker: the command channel, "$SYCN", the transfer and the
// clean-up, against the simulated module's command port and a TFTP peer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "devsim/simulated_device.h"
#include "devsim/web_image_receiver.h"

#include "tests/test_worker_context.h"
#include "tests/webimage/tftp_lab_fixture.h"
#include "webimage/web_image.h"
#include "webimage/web_uploader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// Factor that every upload's timing is scaled by here, so the time-outs reached in the failure
// cases pass quickly.
constexpr double kFast = 0.05;

// A file that passes the image checks: header, then `size` - 128 bytes.
Bytes imageBytes(std::size_t size) {
    // Starts from test bytes and overwrites the first min(size, header size) of them with the real
    // header. 1300 bytes give the header plus 1172 test bytes.
    Bytes bytes = testBytes(size);
    const auto header = webImageHeader(defaultSiteSettings().webHeaderBlock);
    std::copy(header.begin(),
              header.begin() + static_cast<std::ptrdiff_t>(std::min(size, header.size())),
              bytes.begin());
    return bytes;
}

class WebUpload : public ::testing::Test {
  protected:
    UploadResult upload(TftpLab& l, const std::string& password, const Bytes& image) {
        // The name site.anf is what the write requests checked below carry.
        const auto path = files.path() / "site.anf";
        writeFileBytes(path, image);
        return upload(l, password, path.string());
    }
    UploadResult upload(TftpLab& l, const std::string& password, const std::string& path) {
        // Builds a fresh uploader for each call, from the lab's module address, the case's
        // password and path, and timing scaled by kFast.
        HostAddressTable hosts = labHostAddresses();
        DeviceJob job{"", l.moduleIp, kModuleMac, password, path};
        WebUploader uploader(hosts, routes, job, kTestKey, WebUploadTiming{}.scaled(kFast));
        return uploader.run(tc.ctx);
    }
    // A host route to the module left in the PC's table.
    std::string routeLeft(TftpLab& l) {
        // Empty output means no route for the module's address is left.
        return l.lab.check(l.lab.host(), {"ip", "route", "show", l.moduleIp});
    }
    // A neighbour entry for the module. Only meaningful for a module on
    // another subnet: on its own subnet the kernel makes one for any traffic.
    std::string neighbourLeft(TftpLab& l) {
        return l.lab.check(l.lab.host(), {"ip", "neigh", "show", "to", l.moduleIp});
    }

    TestWorkerContext tc;
    NetRoutes routes{{false, {}, {}}};
    TempDir files;
};

TEST_F(WebUpload, ImageReachesTheRealServerAfterSycn) {
    // Skips rather than fails where in.tftpd cannot run.
    if (const std::string why = TftpdServer::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
    TftpLab l;
    devsim::LanModuleServer& module = l.startCommandServer("s3cret");
    // Refusing tsize gives a plain acknowledgement, since an option acknowledgement ends the
    // upload with RequestFailed, as ModuleOnAnotherSubnetAndCleanUp shows.
    TftpdServer server(l, true);
    // 10000 bytes go out as 19 full 512-byte blocks and a last block of 272, which is why "send
    // packet 20" must appear in the progress.
    const Bytes image = imageBytes(10000);
    ASSERT_EQ(upload(l, "s3cret", image), UploadResult::Ok);
    EXPECT_EQ(server.waitForFile("site.anf", image.size()), image);
    EXPECT_EQ(module.controls(), std::vector<std::string>{"SYCN"});
    // "$SYCN" must be the last line the command port logged.
    EXPECT_EQ(module.log().back(), "$SYCN\r\n");
    const auto messages = tc.progress.messages();
    for (const char* text : {"connect to device...", "login to device...", "send request...",
                             "send packet 1", "send packet 20"})
        EXPECT_NE(std::find(messages.begin(), messages.end(), text), messages.end()) << text;
}

// Over another subnet the transfer needs the ARP entry and host route that the
// command connection used; none is left afterwards, whatever the outcome.
TEST_F(WebUpload, ModuleOnAnotherSubnetAndCleanUp) {
    using RA = FakeTftpFaults::RequestAnswer;
    // Fault fields fill in declaration order, so {RA::Ack, 1} acknowledges block 1 with number 0.
    struct Case {
        const char* name;
        FakeTftpFaults faults;
        UploadResult result;
    };
    for (const Case& c :
         {Case{"accepted", {}, UploadResult::Ok},
          Case{"option acknowledgement", {RA::OptionAck}, UploadResult::RequestFailed},
          Case{"wrong block number", {RA::Ack, 1}, UploadResult::PutFailed}}) {
        SCOPED_TRACE(c.name);
        // On the far subnet, both the command connection and the transfer depend on the temporary
        // ARP entry and host route.
        TftpLab l(true);
        devsim::LanModuleServer& module = l.startCommandServer("");
        FakeTftpModule tftp(l, c.faults);
        const Bytes image = imageBytes(1300);
        EXPECT_EQ(upload(l, "", image), c.result);
        EXPECT_EQ(module.controls(), std::vector<std::string>{"SYCN"});
        ASSERT_EQ(tftp.requests().size(), 1u);
        // The write request carries the file name and the size, 1300, in every case, the failing
        // ones included.
        EXPECT_EQ(tftp.requests()[0], tftpWriteRequest("site.anf", image.size()));
        if (c.result == UploadResult::Ok) {
            EXPECT_EQ(tftp.received(), image);
        }
        EXPECT_EQ(routeLeft(l), "");
        EXPECT_EQ(neighbourLeft(l), "");
    }
}

TEST_F(WebUpload, FailuresBeforeTheTransferSendNothingOnPort69) {
    struct Case {
        const char* name;
        const char* password;
        std::string path;  // empty: a good image
        UploadResult result;
        bool connects;
    };
    // An existing zero-byte file, which is refused just like a missing one.
    const auto empty = files.path() / "empty.anf";
    writeFileBytes(empty, {});
    for (const Case& c :
         {Case{"refused login", "wrong", "", UploadResult::LoginRefused, true},
          Case{"missing file", "s3cret", (files.path() / "none.anf").string(),
               UploadResult::OpenFailed, false},
          Case{"empty file", "s3cret", empty.string(), UploadResult::OpenFailed, false},
          Case{"directory", "s3cret", files.path().string(), UploadResult::OpenFailed, false}}) {
        SCOPED_TRACE(c.name);
        TftpLab l;
        devsim::LanModuleServer& module = l.startCommandServer("s3cret");
        FakeTftpModule tftp(l);
        const UploadResult r =
            c.path.empty() ? upload(l, c.password, imageBytes(300)) : upload(l, c.password, c.path);
        EXPECT_EQ(r, c.result);
        // The login case reaches the command port once. The file cases fail before any connection,
        // so the file is checked first.
        EXPECT_EQ(module.connectionsAccepted(), c.connects ? 1u : 0u);
        EXPECT_TRUE(module.controls().empty());
        EXPECT_TRUE(tftp.requests().empty());
        EXPECT_EQ(routeLeft(l), "");
    }
}

// The simulated module end to end: "$SYCN" arms its TFTP side, which takes
// the image by the size it was told and misbehaves on request.
TEST_F(WebUpload, SimulatedModuleTakesTheImageItWasToldOf) {
    // Runs the receiver's own fault switches. The blocks list holds DATA block numbers in arrival
    // order.
    struct Case {
        const char* name;
        devsim::WebImageFaults faults;
        const char* password;
        std::size_t size;
        UploadResult result;
        std::vector<int> blocks;  // DATA block numbers the module saw, repeats included
    };
    // 1300 bytes make blocks of 512, 512 and 276. A lost acknowledgement of block 2 brings block 2
    // again, while a previous-number acknowledgement at block 2 ends the upload with no resend.
    for (const Case& c : {
             Case{"1024 bytes: two blocks, no empty third",
                  {},
                  "s3cret",
                  1024,
                  UploadResult::Ok,
                  {1, 2}},
             Case{"lost acknowledgement: the block again",
                  {.dropAckOfBlock = 2},
                  "s3cret",
                  1300,
                  UploadResult::Ok,
                  {1, 2, 2, 3}},
             Case{"option acknowledgement",
                  {.optionAck = true},
                  "s3cret",
                  1024,
                  UploadResult::RequestFailed,
                  {}},
             Case{"previous block number",
                  {.ackPreviousAtBlock = 2},
                  "s3cret",
                  1300,
                  UploadResult::PutFailed,
                  {1, 2}},
             Case{"refused login", {}, "wrong", 1024, UploadResult::LoginRefused, {}},
         }) {
        SCOPED_TRACE(c.name);
        TftpLab l;
        std::unique_ptr<devsim::WebImageReceiver> tftp;
        // Created inside the module's namespace, so its socket belongs to that namespace.
        l.lab.runIn(*l.moduleNs, [&] {
            tftp = std::make_unique<devsim::WebImageReceiver>(devsim::parseAddress(l.moduleIp),
                                                              devsim::WebImageSetup{c.faults});
        });
        // Declared after tftp, so at the end of each case this thread is stopped and joined before
        // the receiver it uses is destroyed.
        std::jthread serving([&tftp](std::stop_token st) { tftp->run(st); });
        devsim::LanModuleServer& module =
            l.startCommandServer("s3cret", [r = tftp.get()] { r->arm(); });
        const Bytes image = imageBytes(c.size);
        EXPECT_EQ(upload(l, c.password, image), c.result);
        std::vector<int> blocks;
        for (const auto& b : tftp->blocks()) blocks.push_back(b.number);
        EXPECT_EQ(blocks, c.blocks);
        if (c.result == UploadResult::Ok) {
            // The image is awaited through the "stored" log line before it is read, since storing
            // can follow the last acknowledgement.
            ASSERT_TRUE(tftp->waitForLog("stored", std::chrono::seconds(2)));
            EXPECT_EQ(tftp->image(), image);
        } else {
            EXPECT_EQ(tftp->image(), std::nullopt);
        }
        if (c.result == UploadResult::LoginRefused) {
            EXPECT_TRUE(module.controls().empty());
            EXPECT_EQ(tftp->armCount(), 0u);
            EXPECT_TRUE(tftp->log().empty());  // nothing reached port 69
        } else {
            EXPECT_EQ(module.controls(), std::vector<std::string>{"SYCN"});
        }
    }
}

TEST_F(WebUpload, NobodyAtTheAddressOrStopped) {
    TftpLab l;
    // A TFTP peer is running, so NotReached comes from the missing command port alone.
    FakeTftpModule tftp(l);
    // No command port: every interface fails.
    EXPECT_EQ(upload(l, "", imageBytes(300)), UploadResult::NotReached);
    devsim::LanModuleServer& module = l.startCommandServer("");
    // With the stop already requested, the upload must end with no control sent and no request on
    // port 69.
    tc.stop.request_stop();
    EXPECT_EQ(upload(l, "", imageBytes(300)), UploadResult::UserCanceled);
    EXPECT_TRUE(module.controls().empty());
    EXPECT_TRUE(tftp.requests().empty());
}

TEST(ImageFileCheck, EachFaultHasItsMessage) {
    TempDir dir;
    const auto header = webImageHeader(defaultSiteSettings().webHeaderBlock);
    auto write = [&](const std::string& name, Bytes bytes) {
        writeFileBytes(dir.path() / name, bytes);
        return (dir.path() / name).string();
    };
    // The header alone, 128 bytes with no content, is the file that passes.
    Bytes good(header.begin(), header.end());
    Bytes badStart = good, badEnd = good;
    // Byte 2 is F2 in a good header and bytes 126 to 127 are AA 55; each bad file changes one of
    // them.
    badStart[2] = 0xF3;
    badEnd[126] = 0xAB;
    struct Case {
        std::string path;
        ImageFileCheck check;
        std::string_view message;
    };
    const Case cases[] = {
        {"", ImageFileCheck::Blank, "file can't be blank"},
        {(dir.path() / "none.anf").string(), ImageFileCheck::Missing, "file isn't exists"},
        {write("short.anf", Bytes(good.begin(), good.end() - 1)), ImageFileCheck::ReadFailed,
         "read file failed"},
        {dir.path().string(), ImageFileCheck::ReadFailed, "read file failed"},
        {write("start.anf", badStart), ImageFileCheck::NotRecognised, "file can't be recognised"},
        {write("end.anf", badEnd), ImageFileCheck::NotRecognised, "file can't be recognised"},
        {write("good.anf", good), ImageFileCheck::Ok, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(checkImageFile(c.path), c.check);
        // An accepted file maps to an empty message.
        EXPECT_EQ(checkMessage(checkImageFile(c.path)), c.message);
    }
}

}  // namespace
