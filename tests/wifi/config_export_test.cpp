// The configuration file export: content, overwrite question, file mode.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "wifi/config_export.h"
#include "wifi/wifi_record.h"

namespace {

namespace fs = std::filesystem;

// Every text fits inside its field's width, so the content check can read each one back unchanged.
WifiFormValues values() {
    WifiFormValues v;
    v.modelName = "QX4100 WI-FI";
    v.deviceName = "Front";
    v.macAddress = "00-90-E8-12-34-56";
    v.ipAddress = 0xC0A80117u;
    v.tcpPort = "9100";
    v.udpPort = "9101";
    v.ipMode = "STATIC";
    v.wifiMode = "Infra";
    v.authMode = "WPAPSK";
    v.encryType = "TKIP";
    v.ssid = "Office";
    v.wepKey = "wep";
    v.wpaPsk = "psk";
    return v;
}

// Reads the whole file in binary mode, so NUL padding and any leftover bytes count in comparisons.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class ConfigExport : public ::testing::Test {
  protected:
    // mkdtemp replaces the X's in place, giving each test its own new directory, which TearDown
    // removes with everything in it.
    void SetUp() override {
        char tmpl[] = "/tmp/wifi_export_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(ConfigExport, ContentIsTheThirteenFieldsBackToBack) {
    const ConfigFileContent c = configFileContent(values());
    // Copies width bytes from offset off and cuts at the first NUL, so zero padding after a text
    // is ignored. The widths 24, 16, 18, 16, 10, 10, 8, 6, 8, 6, 34, 28 and 72 add up to 256.
    auto field = [&](std::size_t off, std::size_t width) {
        std::string s(c.begin() + static_cast<long>(off),
                      c.begin() + static_cast<long>(off + width));
        return s.substr(0, s.find('\0'));
    };
    EXPECT_EQ(field(0, 24), "QX4100 WI-FI");
    EXPECT_EQ(field(24, 16), "Front");
    EXPECT_EQ(field(40, 18), "00-90-E8-12-34-56");
    // The numeric address 0xC0A80117 is written as dotted text, not as four raw bytes.
    EXPECT_EQ(field(58, 16), "192.168.1.23");
    EXPECT_EQ(field(74, 10), "9100");
    EXPECT_EQ(field(84, 10), "9101");
    EXPECT_EQ(field(94, 8), "STATIC");
    EXPECT_EQ(field(102, 6), "Infra");
    EXPECT_EQ(field(108, 8), "WPAPSK");
    EXPECT_EQ(field(116, 6), "TKIP");
    EXPECT_EQ(field(122, 34), "Office");
    EXPECT_EQ(field(156, 28), "wep");
    EXPECT_EQ(field(184, 72), "psk");
    // The same bytes as QX41WMgr's full-width record of the same texts.
    DeviceInfo d;
    d.ModelName = "QX4100 WI-FI";
    d.DeviceName = "Front";
    d.MacAddress = "00-90-E8-12-34-56";
    d.IPAddress = "192.168.1.23";
    d.TcpPort = "9100";
    d.UdpPort = "9101";
    d.IPMode = "STATIC";
    d.WifiMode = "Infra";
    d.AuthMode = "WPAPSK";
    d.EncryType = "TKIP";
    d.SSID = "Office";
    d.Key = "wep";
    d.WPAPSK = "psk";
    // Ties the export to the first QX41 layout: the same texts in a DeviceInfo must encode to
    // identical bytes.
    EXPECT_EQ(c, writeModuleRecord(d, kQX41RecordLayouts[0]));
}

TEST_F(ConfigExport, AlwaysExactly256BytesWithMode0600) {
    // Lengths 0, 5 and 300 give empty fields, short fields, and text longer than every field,
    // which must be cut so the file stays at 256 bytes. The IP address is numeric and so is left
    // as set.
    for (const std::size_t n : {std::size_t{0}, std::size_t{5}, std::size_t{300}}) {
        WifiFormValues v = values();
        const std::string t(n, 'z');
        v.modelName = v.deviceName = v.macAddress = v.tcpPort = v.udpPort = v.ipMode = t;
        v.wifiMode = v.authMode = v.encryType = v.ssid = v.wepKey = v.wpaPsk = t;
        const fs::path p = dir_ / ("cfg" + std::to_string(n) + ".bin");
        RecordingMessageBoxes boxes;
        const mode_t old = ::umask(0);  // the 0600 must not come from the umask
        const ExportResult r = exportConfiguration(p.string(), v, boxes);
        ::umask(old);
        ASSERT_EQ(r, ExportResult::Ok);
        EXPECT_EQ(exportResultCode(r), 0);
        // A new file raises no question and no message box.
        EXPECT_TRUE(boxes.boxes().empty());
        EXPECT_EQ(fs::file_size(p), 256u);
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        // Only the permission bits are compared; with the umask cleared, the 0600 must come from
        // the export itself.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST_F(ConfigExport, OverwriteNoLeavesTheFileUnchanged) {
    const fs::path p = dir_ / "cfg.bin";
    // An existing file makes the export ask before writing.
    std::ofstream(p) << "old content";
    RecordingMessageBoxes boxes;
    // The queued answer is what the recorded Yes/No box returns when it is shown.
    boxes.queueAnswer(BoxAnswer::No);
    const ExportResult r = exportConfiguration(p.string(), values(), boxes);
    EXPECT_EQ(r, ExportResult::Declined);
    EXPECT_EQ(exportResultCode(r), -1);
    EXPECT_EQ(slurp(p), "old content");
    const auto b = boxes.boxes();
    // Declining leads to a second, informational box asking for another name, and the result code
    // is -1, as for the other failures.
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].caption, "INFO");
    EXPECT_EQ(b[0].text, " file is exist, Would you over write ?");
    EXPECT_EQ(b[0].buttons, BoxButtons::YesNo);
    EXPECT_EQ(b[1].caption, "InFormation");
    EXPECT_EQ(b[1].text, "Please input another file name.");
    EXPECT_EQ(b[1].buttons, BoxButtons::Ok);
}

TEST_F(ConfigExport, OverwriteYesReplacesTheFile) {
    const fs::path p = dir_ / "cfg.bin";
    std::ofstream(p) << "old content that is long enough to notice a partial overwrite";
    ::chmod(p.c_str(), 0644);
    RecordingMessageBoxes boxes;
    boxes.queueAnswer(BoxAnswer::Yes);
    EXPECT_EQ(exportConfiguration(p.string(), values(), boxes), ExportResult::Ok);
    const ConfigFileContent want = configFileContent(values());
    // After the overwrite, the whole file must be exactly the 256 new bytes.
    EXPECT_EQ(slurp(p), std::string(want.begin(), want.end()));
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Accepting yields only the question box and no follow-up message.
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{" file is exist, Would you over write ?"});
}

TEST_F(ConfigExport, CreateFailure) {
    RecordingMessageBoxes boxes;
    // The parent directory does not exist, so creating the file fails, and no question about
    // overwriting is asked.
    const fs::path p = dir_ / "no-such-dir" / "cfg.bin";
    EXPECT_EQ(exportConfiguration(p.string(), values(), boxes), ExportResult::CreateFailed);
    const auto b = boxes.boxes();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].caption, "Error");
    EXPECT_EQ(b[0].text, "create file failed");
    EXPECT_EQ(b[0].icon, BoxIcon::Warning);
}

TEST_F(ConfigExport, WriteFailure) {
    // A file size limit below 256 bytes makes a write fail part way (EFBIG
    // once SIGXFSZ is ignored).
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ is ignored first; otherwise going past the limit would kill the process instead of
    // making the write fail.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // A limit of 100 bytes lets the file be created but stops the 256-byte write part way.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    RecordingMessageBoxes boxes;
    const ExportResult r = exportConfiguration((dir_ / "cfg.bin").string(), values(), boxes);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(r, ExportResult::WriteFailed);
    const auto b = boxes.boxes();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].caption, "Error");
    EXPECT_EQ(b[0].text, "write file failed");
}

TEST_F(ConfigExport, WriteConfigFileRefusesAnExistingFileUnlessOverwrite) {
    int err = 0;
    const ConfigFileContent c = configFileContent(values());
    const std::string p = (dir_ / "a.bin").string();
    // Without overwrite, the first write creates the file and the second finds it and fails, with
    // EEXIST in err. With overwrite the file is replaced and is still 256 bytes.
    EXPECT_EQ(writeConfigFile(p, c, false, &err), ExportResult::Ok);
    EXPECT_EQ(writeConfigFile(p, c, false, &err), ExportResult::CreateFailed);
    EXPECT_EQ(err, EEXIST);
    EXPECT_EQ(writeConfigFile(p, c, true, &err), ExportResult::Ok);
    EXPECT_EQ(fs::file_size(p), 256u);
}

}  // namespace
