// checkBeforeSave as one table: each row breaks one thing in a valid form
// and names the message and control of the first failing check.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "wifi/wifi_form.h"

namespace {

// A form that passes every check; each row below edits a fresh copy of it. The PSK of 72 and the
// WEP key of 28 characters sit exactly on the limits that the "psk 73" and "wep key 29" rows cross
// by one.
WifiFormValues valid() {
    WifiFormValues v;
    v.modelName = "QX4100 WI-FI";
    v.deviceName = "Front";
    v.ipMode = "STATIC";
    v.ipAddress = 0xC0A80117u;  // 192.168.1.23
    v.tcpPort = "9100";
    v.udpPort = "9101";
    v.wifiMode = "Infra";
    v.macAddress = "00:90:E8:12:34:56";
    v.macAddress = "00-90-E8-12-34-56";
    v.ssid = "Office1";
    v.authMode = "WPAPSK";
    v.encryType = "TKIP";
    v.wpaPsk = std::string(72, 'k');
    v.wepKey = std::string(28, 'w');
    return v;
}

// One table row: a name printed with any failure, the edit made to the valid form, and the
// outcome, message and control expected from checkBeforeSave.
struct CheckCase {
    const char* name;
    std::function<void(WifiFormValues&)> change;
    WifiCheckOutcome outcome;
    std::string message;
    WifiControl control;
};

const WifiCheckOutcome kRefused = WifiCheckOutcome::Refused;

TEST(CheckBeforeSave, TableOfFirstFailures) {
    // The first five rows must stay valid. MAC separators may be points, hex digits may be lower
    // case, a 34-character SSID is the longest allowed, and ports 1 and 65535 are in range. The
    // numbered groups follow the order the checks run, and each row's edit is the form's only
    // fault, so the message expected is that group's.
    const std::vector<CheckCase> cases{
        {"valid", [](WifiFormValues&) {}, WifiCheckOutcome::Valid, "", WifiControl::none},
        {"mac with points", [](auto& v) { v.macAddress = "00.90.E8.12.34.56"; },
         WifiCheckOutcome::Valid, "", WifiControl::none},
        {"lower-case mac", [](auto& v) { v.macAddress = "00-90-e8-12-34-56"; },
         WifiCheckOutcome::Valid, "", WifiControl::none},
        {"34-character ssid", [](auto& v) { v.ssid = std::string(34, 'a'); },
         WifiCheckOutcome::Valid, "", WifiControl::none},
        {"ports at the edges",
         [](auto& v) {
             // UDP takes the low edge and TCP the high edge in the same row, and both still pass.
             v.udpPort = "1";
             v.tcpPort = "65535";
         },
         WifiCheckOutcome::Valid, "", WifiControl::none},
        // 1
        {"model name blank",
         [](auto& v) {
             // Blanking the model name trips check 1, whose text speaks of the device name;
             // deviceName itself is checked by check 5 with a different message.
             v.modelName.clear();
             v.ssid.clear();  // later failures do not matter
         },
         kRefused, "device name can't be blank", WifiControl::modelName},
        // 2
        {"ip 0.0.0.0", [](auto& v) { v.ipAddress = 0; }, kRefused, "invalid IP address",
         WifiControl::ipAddress},
        {"ip octet 255", [](auto& v) { v.ipAddress = 0xC0A801FFu; }, kRefused, "invalid IP address",
         WifiControl::ipAddress},
        {"ip first octet 255", [](auto& v) { v.ipAddress = 0xFF000001u; }, kRefused,
         "invalid IP address", WifiControl::ipAddress},
        // 3
        {"udp port 0", [](auto& v) { v.udpPort = "0"; }, kRefused, "invalid UDP Port",
         WifiControl::udpPort},
        {"udp port 65536", [](auto& v) { v.udpPort = "65536"; }, kRefused, "invalid UDP Port",
         WifiControl::udpPort},
        {"udp port abc", [](auto& v) { v.udpPort = "abc"; }, WifiCheckOutcome::ConversionError,
         "'abc' is not a decimal number", WifiControl::udpPort},
        {"udp port empty", [](auto& v) { v.udpPort = ""; }, WifiCheckOutcome::ConversionError,
         "'' is not a decimal number", WifiControl::udpPort},
        // 4
        {"tcp port 0", [](auto& v) { v.tcpPort = "0"; }, kRefused, "invalid TCP Port",
         WifiControl::tcpPort},
        {"tcp port -1", [](auto& v) { v.tcpPort = "-1"; }, kRefused, "invalid TCP Port",
         WifiControl::tcpPort},
        {"tcp port abc", [](auto& v) { v.tcpPort = "abc"; }, WifiCheckOutcome::ConversionError,
         "'abc' is not a decimal number", WifiControl::tcpPort},
        // 5
        {"device name blank", [](auto& v) { v.deviceName.clear(); }, kRefused,
         "invalid Serial Number!", WifiControl::deviceName},
        {"device name 17", [](auto& v) { v.deviceName = std::string(17, 'd'); }, kRefused,
         "invalid Serial Number!", WifiControl::deviceName},
        // 6
        {"mac 16 characters", [](auto& v) { v.macAddress = "00-90-E8-12-34-5"; }, kRefused,
         "invalid MAC Address format!can't over 17 bytes", WifiControl::macAddress},
        {"mac with colons", [](auto& v) { v.macAddress = "00:90:E8:12:34:56"; }, kRefused,
         "invalid MAC Address format!  about number.", WifiControl::macAddress},
        {"mac with G", [](auto& v) { v.macAddress = "00-90-G8-12-34-56"; }, kRefused,
         "invalid MAC Address format!  about number", WifiControl::macAddress},
        {"mac with g", [](auto& v) { v.macAddress = "00-90-g8-12-34-56"; }, kRefused,
         "invalid MAC Address format!  about number", WifiControl::macAddress},
        {"mac point misplaced", [](auto& v) { v.macAddress = "0.090-E8-12-34-56"; }, kRefused,
         "invalid MAC Address format! about point position.", WifiControl::macAddress},
        // 7
        {"ssid blank", [](auto& v) { v.ssid.clear(); }, kRefused,
         "invalid SSID config! can't be blank.", WifiControl::ssid},
        {"ssid 35", [](auto& v) { v.ssid = std::string(35, 'a'); }, kRefused,
         "invalid SSID config! can't over 34 words.", WifiControl::ssid},
        {"ssid with a blank", [](auto& v) { v.ssid = "My Office"; }, kRefused,
         "invalid SSID config!", WifiControl::ssid},
        {"ssid with a hyphen", [](auto& v) { v.ssid = "My-Office"; }, kRefused,
         "invalid SSID config!", WifiControl::ssid},
        // 8
        {"wep key 29", [](auto& v) { v.wepKey = std::string(29, 'w'); }, kRefused,
         "invalid KEY config! can't over 28 words.", WifiControl::wepKey},
        // 9
        {"psk 73", [](auto& v) { v.wpaPsk = std::string(73, 'k'); }, kRefused,
         "invalid WPAPSK config! can't over 72 words.", WifiControl::wpaPsk},
    };
    // Every row starts from a fresh valid form, so one row's edit never carries into the next.
    for (const CheckCase& c : cases) {
        WifiFormValues v = valid();
        c.change(v);
        const WifiCheckResult r = checkBeforeSave(v);
        // A port that is not a decimal number gives ConversionError with the text quoted, so an
        // empty port reads as ''. "-1" does convert and is refused as out of range, like 0 and
        // 65536.
        EXPECT_EQ(r.outcome, c.outcome) << c.name;
        // The MAC rows keep their messages apart: a length below 17 is caught first. Colons, and
        // non-hex letters in either case, fail the digit check, and only the colon case's text
        // ends in a period. A point outside a separator position has its own message.
        EXPECT_EQ(r.message, c.message) << c.name;
        // A space and a hyphen in the SSID both get the bare "invalid SSID config!" text, while a
        // blank SSID and one over 34 characters get their own wording.
        EXPECT_EQ(r.control, c.control) << c.name;
        // The numeric code is 0 only for Valid; Refused and ConversionError both give -1.
        EXPECT_EQ(r.code, c.outcome == WifiCheckOutcome::Valid ? 0 : -1) << c.name;
    }
}

TEST(CheckBeforeSave, ChecksRunInOrder) {
    // Everything broken: each fix reveals the next message.
    WifiFormValues v;
    // Model name, device name and IP address keep their defaults, which fail checks 1, 5 and 2.
    // Both ports are 0, and the five-character MAC, the spaced SSID and the over-long keys fail
    // later checks.
    v.macAddress = "00:90";
    v.ssid = "a b";
    v.wepKey = std::string(29, 'w');
    v.wpaPsk = std::string(73, 'k');
    v.udpPort = "0";
    v.tcpPort = "0";
    // Each pair holds the message checkBeforeSave must give now and the edit that clears that
    // check. The final empty message means the form is then valid.
    const std::vector<std::pair<std::string, std::function<void()>>> steps{
        {"device name can't be blank", [&] { v.modelName = "M"; }},
        {"invalid IP address", [&] { v.ipAddress = 0x0A000001u; }},
        {"invalid UDP Port", [&] { v.udpPort = "5000"; }},
        {"invalid TCP Port", [&] { v.tcpPort = "9100"; }},
        {"invalid Serial Number!", [&] { v.deviceName = "D"; }},
        {"invalid MAC Address format!can't over 17 bytes",
         [&] { v.macAddress = "00:90:E8:12:34:56"; }},
        {"invalid MAC Address format!  about number.", [&] { v.macAddress = "0090E8123456ABCDE"; }},
        {"invalid SSID config!", [&] { v.ssid = "ab"; }},
        {"invalid KEY config! can't over 28 words.", [&] { v.wepKey = "k"; }},
        {"invalid WPAPSK config! can't over 72 words.", [&] { v.wpaPsk = "p"; }},
        {"", [] {}},
    };
    for (const auto& [message, fix] : steps) {
        // The check runs before the edit, so each edit is proven only by the next message. The MAC
        // passes through two messages: the colon form cures the length but fails the digit check,
        // and seventeen hex digits with no separators pass.
        EXPECT_EQ(checkBeforeSave(v).message, message);
        fix();
    }
    // The function name and the error caption are exposed as constants and pinned here as plain
    // text.
    EXPECT_EQ(std::string(kWifiCheckBeforeSaveName), "checkBeforeSave");
    EXPECT_EQ(std::string(kWifiCheckCaption), "Error");
}

}  // namespace
