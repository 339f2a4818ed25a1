/*
 * Checks loading site settings from mgr.ini. loadSiteSettings takes the directories in order,
 * reads only the first mgr.ini it finds and reports that file's path. It starts from
 * defaultSiteSettings and replaces a value only when its text parses. Each bad value, unknown key
 * or broken line adds a warning naming the file and the key or line, and the default stays.
 * defaultSiteSettingsDirs puts the user config directory before the system one.
 */
#include "shell/site_settings.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class SiteSettingsFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/site_settings_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        // The user directory is passed first and the system one second, matching the order
        // defaultSiteSettingsDirs gives.
        user_ = root_ / "xdg" / "printermgr";
        system_ = root_ / "etc" / "printermgr";
        fs::create_directories(user_);
        fs::create_directories(system_);
    }
    void TearDown() override { fs::remove_all(root_); }

    static void write(const fs::path& dir, const std::string& text) {
        std::ofstream(dir / "mgr.ini") << text;
    }
    // Warnings are cleared before each load, so every call sees only its own file's warnings.
    SiteSettings load() {
        warnings_.clear();
        return loadSiteSettings({user_, system_}, warnings_, &source_);
    }

    fs::path root_, user_, system_, source_;
    std::vector<std::string> warnings_;
};

// These are the words a 32-digit login_key yields, read eight hex digits per word in order: the
// digits 00010203 become the first word. kOther is the same for the value written to the system
// file, and shows that uppercase digits are accepted.
const std::array<std::uint32_t, 4> kCounting{0x00010203, 0x04050607, 0x08090a0b, 0x0c0d0e0f};
const std::array<std::uint32_t, 4> kOther{0xdeadbeef, 0x00000001, 0x80000000, 0xcafef00d};

TEST_F(SiteSettingsFiles, DefaultsWithoutAFile) {
    const SiteSettings s = load();
    EXPECT_EQ(s.loginKey, defaultSiteSettings().loginKey);
    EXPECT_NE(s.loginKey, (std::array<std::uint32_t, 4>{}));
    EXPECT_TRUE(warnings_.empty());
    // With no file, the source path stays empty.
    EXPECT_TRUE(source_.empty());
}

// The system file is used while the user file is absent. Once a user file exists, it alone is
// read.
TEST_F(SiteSettingsFiles, UserFileWinsOverSystemFile) {
    write(system_, "[lan]\nlogin_key = deadbeef0000000180000000CAFEF00D\n");
    EXPECT_EQ(load().loginKey, kOther);
    EXPECT_EQ(source_, system_ / "mgr.ini");

    // Only the first file found is read, even when it lacks the key.
    write(user_, "; site key\n[lan]\nlogin_key=000102030405060708090a0b0c0d0e0f\n");
    EXPECT_EQ(load().loginKey, kCounting);
    EXPECT_EQ(source_, user_ / "mgr.ini");
    // The user file now sets nothing, yet the system file is not consulted: the default key
    // returns with no warning.
    write(user_, "# nothing set here\n");
    EXPECT_EQ(load().loginKey, defaultSiteSettings().loginKey);
    EXPECT_TRUE(warnings_.empty());
}

// A 16-digit value, a bad digit, 34 digits, a 0x prefix and an empty value each keep the default.
// Each gives exactly one warning naming both the key and the file's path.
TEST_F(SiteSettingsFiles, MalformedValuesKeepTheDefaultAndWarn) {
    for (const char* bad :
         {"0001020304050607", "000102030405060708090a0b0c0d0e0g",
          "000102030405060708090a0b0c0d0e0f00", "0x0102030405060708090a0b0c0d0e0f", ""}) {
        SCOPED_TRACE(bad);
        write(user_, std::string("[lan]\nlogin_key = ") + bad + "\n");
        EXPECT_EQ(load().loginKey, defaultSiteSettings().loginKey);
        ASSERT_EQ(warnings_.size(), 1u);
        EXPECT_NE(warnings_[0].find("login_key"), std::string::npos) << warnings_[0];
        EXPECT_NE(warnings_[0].find((user_ / "mgr.ini").string()), std::string::npos);
    }
}

// The misspelled key, the unknown [other] key and the line without '=' each warn, while the good
// login_key is still applied. The test expects them in that order, and the broken line is cited by
// its line number as ":3:".
TEST_F(SiteSettingsFiles, UnknownKeysAndBadLinesWarnButGoodValuesCount) {
    write(user_,
          "[lan]\nlogin_ky = 00\nthis line is broken\n"
          "login_key = 000102030405060708090a0b0c0d0e0f\n[other]\nx = 1\n");
    EXPECT_EQ(load().loginKey, kCounting);
    ASSERT_EQ(warnings_.size(), 3u);
    EXPECT_NE(warnings_[0].find("login_ky"), std::string::npos);
    EXPECT_NE(warnings_[1].find("[other] x"), std::string::npos);
    EXPECT_NE(warnings_[2].find(":3:"), std::string::npos);
}

// The default vendor ID is nonzero. Sorting and adjacent_find check that the eight product IDs
// have no duplicates, and front checks that the smallest is nonzero.
TEST_F(SiteSettingsFiles, UsbIdsDefaultAndOverride) {
    const SiteSettings d = defaultSiteSettings();
    EXPECT_NE(d.usbVendorId, 0);
    // Eight distinct product IDs, one per model.
    auto ids = d.usbProductIds;
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    EXPECT_NE(ids.front(), 0);

    // IDs are hex without a prefix, in either case, and spaces after commas are allowed. Exactly
    // eight product IDs are needed, and the login key keeps its default.
    write(user_,
          "[usb]\nvendor_id = 04B8\nproduct_ids = 0e15, 0E16,0e17,0e18,0e19,0e1a,0e1b,FFFF\n");
    const SiteSettings s = load();
    EXPECT_TRUE(warnings_.empty());
    EXPECT_EQ(s.usbVendorId, 0x04b8);
    EXPECT_EQ(s.usbProductIds, (std::array<std::uint16_t, 8>{0x0e15, 0x0e16, 0x0e17, 0x0e18, 0x0e19,
                                                             0x0e1a, 0x0e1b, 0xffff}));
    EXPECT_EQ(s.loginKey, d.loginKey);
}

// vendor_id must be exactly four hex digits, so "4b8" is refused too. product_ids must be eight
// comma-separated values; seven, nine, a trailing comma, a bad digit or semicolons are refused.
// Each case warns once under "[usb] key" and keeps both defaults.
TEST_F(SiteSettingsFiles, MalformedUsbIdsKeepTheDefaultAndWarn) {
    struct Case {
        const char* line;
        const char* key;
    };
    const Case cases[] = {
        {"vendor_id = 4b8", "vendor_id"},  // four digits, as sysfs writes them
        {"vendor_id = 04b8a", "vendor_id"},
        {"vendor_id = 0x4b", "vendor_id"},
        {"vendor_id =", "vendor_id"},
        {"product_ids = 0201,0202,0203,0204,0205,0206,0207", "product_ids"},
        {"product_ids = 0201,0202,0203,0204,0205,0206,0207,0208,0209", "product_ids"},
        {"product_ids = 0201,0202,0203,0204,0205,0206,0207,", "product_ids"},
        {"product_ids = 0201,0202,0203,0204,0205,0206,0207,020g", "product_ids"},
        {"product_ids = 0201;0202;0203;0204;0205;0206;0207;0208", "product_ids"},
    };
    const SiteSettings d = defaultSiteSettings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        write(user_, std::string("[usb]\n") + c.line + "\n");
        const SiteSettings s = load();
        EXPECT_EQ(s.usbVendorId, d.usbVendorId);
        EXPECT_EQ(s.usbProductIds, d.usbProductIds);
        ASSERT_EQ(warnings_.size(), 1u);
        EXPECT_NE(warnings_[0].find(std::string("[usb] ") + c.key), std::string::npos)
            << warnings_[0];
    }
}

// 246 hex digits over indented continuation lines of 82 digits each.
std::string webHeaderLines(const std::string& digits) {
    // The value is split into 82-digit pieces; indented continuation lines keep each line within
    // the line limit, which a single 246-digit line exceeds.
    std::string text = "[web]\nheader_block = " + digits.substr(0, 82) + "\n";
    for (std::size_t at = 82; at < digits.size(); at += 82)
        text += "    " + digits.substr(at, 82) + "\n";
    return text;
}

TEST_F(SiteSettingsFiles, WebHeaderBlockDefaultAndOverride) {
    const SiteSettings d = defaultSiteSettings();
    std::array<std::uint8_t, kWebHeaderBlockSize> block{};
    std::string digits;
    for (std::size_t i = 0; i < block.size(); ++i) {
        // Bytes count down from 0xFF, so the block differs from the default, as checked below.
        // Each byte becomes two lowercase hex digits, high nibble first.
        block[i] = static_cast<std::uint8_t>(0xFF - i);
        const char hex[] = "0123456789abcdef";
        digits += hex[block[i] >> 4];
        digits += hex[block[i] & 15];
    }
    ASSERT_NE(block, d.webHeaderBlock);
    // A [lan] section after the block is still parsed, so the continuation ends at the next
    // unindented line.
    write(user_, webHeaderLines(digits) + "[lan]\nlogin_key = 000102030405060708090a0b0c0d0e0f\n");
    const SiteSettings s = load();
    EXPECT_TRUE(warnings_.empty()) << warnings_[0];
    EXPECT_EQ(s.webHeaderBlock, block);
    EXPECT_EQ(s.loginKey, kCounting);
    EXPECT_EQ(s.usbProductIds, d.usbProductIds);
}

// One byte short, one byte over, a bad digit, an unbroken over-long line and a second header_block
// each keep the default. Some cases may warn more than once, so only the first warning is checked.
TEST_F(SiteSettingsFiles, MalformedWebHeaderBlockKeepsTheDefaultAndWarns) {
    const std::string good(246, 'a');
    const std::string cases[] = {
        webHeaderLines(good.substr(2)),                       // one byte short
        webHeaderLines(good + "00"),                          // one byte over
        webHeaderLines(good.substr(1) + "g"),                 // not a hex digit
        "[web]\nheader_block = " + good + "\n",               // cut by the line limit
        webHeaderLines(good) + "[web]\nheader_block = 00\n",  // set twice
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        write(user_, text);
        EXPECT_EQ(load().webHeaderBlock, defaultSiteSettings().webHeaderBlock);
        ASSERT_FALSE(warnings_.empty());
        EXPECT_NE(warnings_[0].find("[web] header_block"), std::string::npos) << warnings_[0];
    }
}

// The test changes the process environment and restores both variables at the end.
TEST(SiteSettingsDirs, XdgFirstThenEtc) {
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string keepXdg = oldXdg ? oldXdg : "";
    const char* oldHome = std::getenv("HOME");
    const std::string keepHome = oldHome ? oldHome : "";

    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(defaultSiteSettingsDirs(),
              (std::vector<fs::path>{"/cfg/printermgr", "/etc/printermgr"}));
    setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
    EXPECT_EQ(defaultSiteSettingsDirs(),
              (std::vector<fs::path>{"/home/u/.config/printermgr", "/etc/printermgr"}));
    unsetenv("XDG_CONFIG_HOME");
    // With XDG_CONFIG_HOME unset, the user directory falls back to HOME/.config.
    EXPECT_EQ(defaultSiteSettingsDirs().front(), fs::path("/home/u/.config/printermgr"));

    if (oldXdg) setenv("XDG_CONFIG_HOME", keepXdg.c_str(), 1);
    if (oldHome)
        setenv("HOME", keepHome.c_str(), 1);
    else
        unsetenv("HOME");
}

}  // namespace
