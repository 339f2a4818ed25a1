// mgrctl web convert and upload as a program: the image read back on its own
// and compared with what --json lists; the upload against in.tftpd or a
// played TFTP side behind the simulated module's command port.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/webimage/tftp_lab_fixture.h"

// Declared so posix_spawn can pass this process's environment to mgrctl.
extern char** environ;

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

const char* const kKeyHex = "0123456789abcdeffedcba9876543210";  // kTestKey

// status stays -1 when the spawn fails or the child does not exit normally.
struct Outputs {
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// mgrctl with its standard output and its standard error kept apart.
Outputs runMgrctl(const TempDir& dir, const std::vector<std::string>& args) {
    const fs::path out = dir.path() / "stdout.txt";
    const fs::path err = dir.path() / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both files are truncated on each run, so nothing from an earlier call in the same directory
    // carries over.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv{MGRCTL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    // posix_spawn wants non-const char*. The strings in argv outlive the spawn, so these pointers
    // stay valid.
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    pid_t pid = -1;
    Outputs r;
    if (posix_spawn(&pid, MGRCTL_PATH, &actions, nullptr, raw.data(), environ) == 0) {
        int st = 0;
        if (::waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = readText(out);
    r.err = readText(err);
    return r;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

void writeText(const fs::path& path, const std::string& text) {
    writeFileBytes(path, Bytes(text.begin(), text.end()));
}

// One entry as a reader of the image finds it.
struct ReadEntry {
    std::string name;
    // The entry's address inside the module, not its offset in the file.
    unsigned address;
    std::string contentType;
    std::size_t length;
    Bytes content;
    // The default comparison includes content. Callers clear content before comparing with lists
    // built from --json, which carries no bytes.
    bool operator==(const ReadEntry&) const = default;
};

// Big-endian 16-bit value at a byte offset. at() throws if the offset runs past the image.
unsigned be16(const Bytes& b, std::size_t at) {
    return static_cast<unsigned>(b.at(at) << 8 | b.at(at + 1));
}

// Walks the image by the entries' next addresses: checks the header's ends,
// every address in an entry against the layout, and takes the content type
// and length from the header lines the module will send.
std::vector<ReadEntry> readImage(const Bytes& image) {
    std::vector<ReadEntry> entries;
    // The first 128 bytes are a header whose first three and last two bytes are fixed.
    EXPECT_GE(image.size(), 128u);
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 3), (Bytes{0x55, 0xAA, 0xF2}));
    EXPECT_EQ(Bytes(image.begin() + 126, image.begin() + 128), (Bytes{0xAA, 0x55}));
    // Module address 768 is file byte 128. For example, address 955 is at byte 315.
    const auto offset = [](unsigned address) { return std::size_t{address} - 768 + 128; };
    unsigned address = 768;
    // The walk ends when the next address points at or past the end of the file, or when it is 0.
    while (offset(address) < image.size()) {
        const std::size_t at = offset(address);
        // Each entry opens with ten bytes: five big-endian words giving the next entry, the name,
        // the response lines, the content and the response length.
        const unsigned next = be16(image, at), nameAt = be16(image, at + 2),
                       responseAt = be16(image, at + 4), contentAt = be16(image, at + 6),
                       responseLength = be16(image, at + 8);
        // The name follows right after the ten-byte entry head.
        EXPECT_EQ(nameAt, address + 10);
        ReadEntry e{};
        e.address = address;
        for (std::size_t i = offset(nameAt); image.at(i) != 0; ++i)
            e.name.push_back(static_cast<char>(image[i]));
        // The response lines start right after the name's terminating zero.
        EXPECT_EQ(responseAt, nameAt + e.name.size() + 1);
        const std::string lines(image.begin() + static_cast<std::ptrdiff_t>(offset(responseAt)),
                                image.begin() + static_cast<std::ptrdiff_t>(offset(contentAt)));
        // The response length counts the header lines plus the content. For /index.html that is 65
        // + 100 = 165, which leaves a length of 100.
        e.length = responseLength - (contentAt - responseAt);
        // An entry stored without header lines, like /readme.plain, keeps an empty content type.
        if (!lines.empty()) {
            const std::string ok =
                "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(e.length) + "\r\nContent-";
            EXPECT_EQ(lines.substr(0, ok.size()), ok) << e.name;
            const std::size_t type = lines.find(": ", ok.size());
            // The type is the text after the ": " that follows "Content-", up to the closing blank
            // line. For example, "Content-Type: text/html\r\n\r\n" gives "text/html".
            e.contentType = lines.substr(type + 2, lines.size() - 4 - type - 2);
            EXPECT_EQ(lines.substr(lines.size() - 4), "\r\n\r\n");
        }
        const auto content = image.begin() + static_cast<std::ptrdiff_t>(offset(contentAt));
        e.content.assign(content, content + static_cast<std::ptrdiff_t>(e.length));
        // Entries are packed, so the next entry starts where this one's content ends.
        EXPECT_EQ(next, contentAt + e.length) << e.name;
        entries.push_back(e);
        if (next == 0) break;
        address = next;
    }
    return entries;
}

std::vector<ReadEntry> fromJson(const nlohmann::json& entries) {
    std::vector<ReadEntry> r;
    for (const auto& e : entries)
        r.push_back({e.at("name"), e.at("address"), e.at("content_type"), e.at("length"), {}});
    return r;
}

}  // namespace

// Only top-level pages become entries: sub/ and the .anf files are left out. /index.html comes
// first. The upper-case .GIF extension gets application/octet-stream, and .plain gets no header
// lines.
TEST(MgrctlWebConvert, ListsTheEntriesTheImageHolds) {
    TempDir dir;
    const fs::path src = dir.path() / "pages";
    fs::create_directories(src / "sub");
    const std::string index(100, 'i');
    writeText(src / "index.html", index);
    writeFileBytes(src / "logo.GIF", testBytes(50));
    writeText(src / "readme.plain", "plain words, no head");
    writeText(src / "sub" / "inner.htm", "not converted");
    writeText(src / "old.anf", "an earlier image");
    const fs::path out = src / "site.anf";  // inside the source: skipped next time

    // The second run finds site.anf from the first run inside the source directory. It must skip
    // it and produce the same image.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const Outputs r = runMgrctl(dir, {"web", "convert", src.string(), out.string(), "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "Convert finished\n");
        const auto j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j.at("result"), 0);
        EXPECT_EQ(j.at("message"), "Convert finished");

        // index.html: 12 name bytes and 65 of header lines before its 100.
        const std::vector<ReadEntry> expected{
            {"/index.html", 768, "text/html", 100, {}},
            {"/logo.GIF", 768 + 10 + 12 + 65 + 100, "application/octet-stream", 50, {}},
            {"/readme.plain", 955 + 10 + 10 + 79 + 50, "", 20, {}},
        };
        EXPECT_EQ(fromJson(j.at("entries")), expected);

        const Bytes image = readFileBytes(out);
        EXPECT_EQ(image.size(), 128u + 1104 + 10 + 14 + 20 - 768);
        std::vector<ReadEntry> read = readImage(image);
        ASSERT_EQ(read.size(), 3u);
        EXPECT_EQ(read[0].content, Bytes(index.begin(), index.end()));
        EXPECT_EQ(read[1].content, testBytes(50));
        EXPECT_EQ(std::string(read[2].content.begin(), read[2].content.end()),
                  "plain words, no head");
        // Content is cleared so the comparison covers only the fields --json lists.
        for (auto& e : read) e.content.clear();
        EXPECT_EQ(read, expected);
    }

    // Without --json: a line per entry on stdout.
    const Outputs r = runMgrctl(dir, {"web", "convert", src.string(), out.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // Each line gives the address right-aligned in five columns, two spaces, then the name.
    EXPECT_TRUE(contains(r.out, "  768  /index.html")) << r.out;
    EXPECT_TRUE(contains(r.out, " 1104  /readme.plain ")) << r.out;
}

// Status 2 means the arguments were refused before conversion, with no stdout and no output file.
// Status 1 means the converter ran and returned a negative result. The JSON then lists the entries
// it had written before stopping.
TEST(MgrctlWebConvert, RefusalsAndFailures) {
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // name, content
        std::string output;                                      // empty: out.anf
        int status;
        std::string message;
        int result;  // the converter's, when it ran
        std::vector<std::string> written;
    };
    const std::string index = "<html></html>";
    // "INDEX.HTM" is written as an entry but does not count as index.html. Names are limited to 13
    // characters without the leading slash: "mnopqrstu.htm" is 13 and passes, while
    // "mnopqrstuv.htm" is 14 and fails.
    const std::vector<Case> cases{
        {"no such directory", {}, "", 2, "invalid source directory\n", 0, {}},
        {"output not .anf", {{"index.html", index}}, "out.ANF", 2, "invalid output file\n", 0, {}},
        {"no index", {{"INDEX.HTM", index}}, "", 1, "index.html not found\n", -7, {"/INDEX.HTM"}},
        {"empty file after index",
         {{"index.html", index}, {"z.htm", ""}},
         "",
         1,
         "convert file failed\n",
         -4,
         {"/index.html"}},
        {"13 characters pass, 14 do not",
         {{"index.html", index}, {"mnopqrstu.htm", "a"}, {"mnopqrstuv.htm", "b"}},
         "",
         1,
         "convert file name should be 13 at most\n",
         -5,
         {"/index.html", "/mnopqrstu.htm"}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const fs::path src = dir.path() / ("src" + std::to_string(i));
        // Only the "no such directory" case leaves the source directory uncreated.
        if (c.name != std::string("no such directory")) fs::create_directories(src);
        for (const auto& [name, content] : c.files) writeText(src / name, content);
        const fs::path out = dir.path() / (c.output.empty() ? "out.anf" : c.output);
        // Removed first, so the existence check below reflects this run alone.
        fs::remove(out);
        const Outputs r = runMgrctl(dir, {"web", "convert", src.string(), out.string(), "--json"});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        if (c.status == 2) {
            EXPECT_EQ(r.out, "");
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        const auto j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j.at("result"), c.result);
        // The JSON message is the stderr line without its newline.
        EXPECT_EQ(j.at("message").get<std::string>() + "\n", c.message);
        std::vector<std::string> names;
        for (const auto& e : j.at("entries")) names.push_back(e.at("name"));
        EXPECT_EQ(names, c.written);
    }
}

namespace {

class MgrctlWebUpload : public ::testing::Test {
  protected:
    // An image converted by mgrctl itself from an index page of `pageSize` bytes.
    fs::path convertImage(std::size_t pageSize) {
        const fs::path src = files.path() / "pages";
        fs::create_directories(src);
        writeFileBytes(src / "index.html", testBytes(pageSize, 7));
        const fs::path image = files.path() / "site.anf";
        const Outputs r = runMgrctl(files, {"web", "convert", src.string(), image.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        return image;
    }

    // mgrctl web upload in the PC's namespace behind `shellLine`, where "$0"
    // is `first` and "$@" is mgrctl's command line.
    CommandResult upload(TftpLab& l, const fs::path& image, const std::string& shellLine,
                         const std::string& first, bool passwordStdin, double timeScale = 0.05) {
        // sh -c runs shellLine with $0 set to `first` and "$@" set to the whole mgrctl command
        // line, ending with the image path.
        std::vector<std::string> argv{
            "/bin/sh",     "-c",          shellLine, first,          MGRCTL_PATH,
            "web",         "upload",      "--ip",    l.moduleIp,     "--mac",
            kModuleMac,    "--login-key", kKeyHex,   "--time-scale", std::to_string(timeScale),
            image.string()};
        // Appended after the image path, so it lands at the end of "$@".
        if (passwordStdin) argv.push_back("--password-stdin");
        return l.lab.run(l.lab.host(), argv);
    }
    // With `password` piped to --password-stdin.
    CommandResult uploadWith(TftpLab& l, const fs::path& image, const std::string& password) {
        // printf writes the password and a newline to mgrctl's stdin, so the password never
        // appears in mgrctl's argv.
        return upload(l, image, "printf '%s\\n' \"$0\" | \"$@\"", password, true);
    }

    TempDir files;
};

}  // namespace

TEST_F(MgrctlWebUpload, ImageReachesTheRealServerAfterSycn) {
    // Skipped when no real TFTP server can be used.
    if (const std::string why = TftpdServer::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
    TftpLab l;
    devsim::LanModuleServer& module = l.startCommandServer("s3cret");
    TftpdServer server(l, true);
    const fs::path image = convertImage(39 * 512);
    const Bytes bytes = readFileBytes(image);
    // Ceiling division by 512-byte blocks. An index page of 39 blocks plus the image overhead
    // needs 40 packets.
    const int packets = static_cast<int>((bytes.size() + 511) / 512);
    ASSERT_EQ(packets, 40);

    const CommandResult r = uploadWith(l, image, "s3cret");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(server.waitForFile("site.anf", bytes.size()), bytes);
    EXPECT_EQ(module.controls(), std::vector<std::string>{"SYCN"});
    // The password must not be echoed in any output.
    EXPECT_FALSE(contains(r.output, "s3cret"));
    // Not a terminal: a line per tenth of the packets, not one per packet.
    for (const char* line :
         {"Uploading...\n", "login to device...\n", "send request...\n", "send packet 1\n",
          "send packet 4\n", "send packet 36\n", "send packet 40\n", "Upload finished\n"})
        EXPECT_TRUE(contains(r.output, line)) << line << " missing in\n" << r.output;
    // With 40 packets, a line is printed every 4 packets, plus the first and the last. Packet 2 is
    // none of these.
    EXPECT_FALSE(contains(r.output, "send packet 2\n")) << r.output;
}

TEST_F(MgrctlWebUpload, RefusalsSendNothingOnPort69) {
    TftpLab l;
    devsim::LanModuleServer& module = l.startCommandServer("s3cret");
    FakeTftpModule tftp(l);
    const fs::path image = convertImage(300);
    const fs::path foreign = files.path() / "foreign.anf";
    Bytes wrongHeader = readFileBytes(image);
    // Changing the third header byte keeps the image's length but makes it unrecognised.
    wrongHeader[2] = 0xF1;
    writeFileBytes(foreign, wrongHeader);
    const fs::path shortFile = files.path() / "short.anf";
    const Bytes good = readFileBytes(image);
    // 127 bytes is one short of the 128-byte header.
    writeFileBytes(shortFile, Bytes(good.begin(), good.begin() + 127));

    struct Case {
        const char* name;
        fs::path file;
        std::string password;
        int status;
        std::string message;
    };
    for (const Case& c : {
             // Each case except "login refused" exits 2 without contacting the module. "login
             // refused" is let in and exits 1 after the module turns the password down. A
             // nine-character password is refused as too long.
             Case{"missing file", files.path() / "none.anf", "s3cret", 2, "file isn't exists\n"},
             Case{"not an image", foreign, "s3cret", 2, "file can't be recognised\n"},
             Case{"shorter than the header", shortFile, "s3cret", 2, "read file failed\n"},
             Case{"blank password", image, "", 2, "Password can't be blank\n"},
             Case{"password too long", image, "123456789", 2, "invalid Password\n"},
             Case{"login refused", image, "wrong", 1, "login to device failed\n"},
         }) {
        SCOPED_TRACE(c.name);
        const CommandResult r = uploadWith(l, c.file, c.password);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_TRUE(contains(r.output, c.message)) << r.output;
    }
    // Only the refused login reached the module, and it was told nothing more.
    EXPECT_EQ(module.connectionsAccepted(), 1u);
    EXPECT_TRUE(module.controls().empty());
    for (const std::string& line : module.log()) EXPECT_FALSE(contains(line, "$SYCN")) << line;
    EXPECT_TRUE(tftp.requests().empty());
}

TEST_F(MgrctlWebUpload, CtrlCDuringTheTransferCancels) {
    TftpLab l(true);
    devsim::LanModuleServer& module = l.startCommandServer("");
    FakeTftpFaults faults;
    // The fake TFTP side answers nothing after the request, so the transfer stalls while mgrctl is
    // waiting on the first packet.
    faults.silentAfterRequest = true;
    FakeTftpModule tftp(l, faults);
    const fs::path image = convertImage(2000);
    const fs::path pidFile = files.path() / "mgrctl.pid";

    // The shell writes its pid and becomes mgrctl, so the pid is mgrctl's.
    std::atomic<bool> interrupted{false};
    // Waits until the TFTP side has seen a request, so mgrctl is already in the transfer when
    // SIGINT arrives. It then reads the pid the shell wrote.
    std::jthread interrupter([&](std::stop_token stop) {
        while (!stop.stop_requested() && tftp.requests().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (stop.stop_requested()) return;  // mgrctl ended before: its pid is no longer ours
        pid_t pid = 0;
        std::ifstream(pidFile) >> pid;
        // interrupted is set only when the signal was actually delivered.
        if (pid > 0 && ::kill(pid, SIGINT) == 0) interrupted = true;
    });
    // Unscaled waits: the silent module holds the first packet for seconds.
    const CommandResult r =
        upload(l, image, "echo $$ > \"$0\"; exec \"$@\"", pidFile.string(), false, 1.0);
    // The thread is stopped and joined before the asserts, so it never outlives tftp or the pid
    // file path it reads.
    interrupter.request_stop();
    interrupter.join();
    ASSERT_TRUE(interrupted) << r.output;
    // 130 is the shell convention of 128 plus SIGINT.
    EXPECT_EQ(r.status, 130) << r.output;
    EXPECT_TRUE(contains(r.output, "user canceled\n")) << r.output;
    EXPECT_FALSE(contains(r.output, "Upload finished")) << r.output;
    // The module was told SYCN before the transfer began.
    EXPECT_EQ(module.controls(), std::vector<std::string>{"SYCN"});
    // The process is gone; the host route and ARP entry it made for the
    // module on another subnet went before it.
    EXPECT_EQ(l.lab.check(l.lab.host(), {"ip", "route", "show", l.moduleIp}), "");
    EXPECT_EQ(l.lab.check(l.lab.host(), {"ip", "neigh", "show", "to", l.moduleIp}), "");
}
