/*
 * Tests the LAN settings form checks and the conversion between forms and records. controlAddress
 * and moduleAddressText convert between address text and packed 32-bit values. checkBeforeSave
 * validates a LanFormValues in a fixed order of steps and writes each step's fields into the
 * LanSettings record as it goes. lanFormFromRecord fills a form from a record that a module sent.
 * Most cases start from validForm and change a few values, so the earliest failing step decides
 * the outcome, message and control.
 */
#include "lan/settings_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/lan/lan_records.h"

namespace {

constexpr std::uint32_t ip(unsigned a, unsigned b, unsigned c, unsigned d) {
    // The first octet goes in the top byte, so ip(192, 168, 1, 20) is 0xC0A80114.
    return (a << 24) | (b << 16) | (c << 8) | d;
}

TEST(ControlAddress, UnreadableTextShowsAllOnes) {
    EXPECT_EQ(controlAddress("192.168.1.20"), ip(192, 168, 1, 20));
    // Text that is not four dotted parts, including empty text, maps to kUnreadableAddress instead
    // of an error.
    EXPECT_EQ(controlAddress("10.1"), kUnreadableAddress);
    EXPECT_EQ(controlAddress(""), kUnreadableAddress);
}

TEST(ControlAddress, ModuleTextRefusesAny255) {
    EXPECT_EQ(moduleAddressText(ip(192, 168, 1, 20)).text, "192.168.1.20");
    EXPECT_TRUE(moduleAddressText(ip(192, 168, 1, 20)).valid);
    EXPECT_TRUE(moduleAddressText(0).valid);
    for (std::uint32_t a :
         {ip(255, 1, 1, 1), ip(1, 255, 1, 1), ip(1, 1, 255, 1), ip(1, 1, 1, 255)}) {
        const ModuleAddressText r = moduleAddressText(a);
        EXPECT_FALSE(r.valid) << r.text;
    }
    EXPECT_EQ(moduleAddressText(ip(255, 255, 255, 0)).text, "255.255.255.0");
}

// A form that passes: static address, TCP Server on 9100, no extras.
LanFormValues validForm() {
    // Every field of every panel is filled with a passing value. A mode switch in a case then
    // finds its panel's values already valid.
    LanFormValues f;
    f.devName = "KITCHEN";
    f.listenPort1 = "9100";
    f.sBaud = "9600";
    f.ipAddress = ip(192, 168, 1, 20);
    f.subnetMask = ip(255, 255, 255, 0);
    f.gateway = ip(192, 168, 1, 1);
    f.windowSizeIndex = 2;
    f.opMode = std::string(kModeTcpServer);
    f.listenPort = "4000";
    f.clientRemoteIp = ip(10, 0, 0, 5);
    f.clientPort = f.clientPortDNS = "9100";
    f.tcpcHost = "print.example";
    f.primaryDns = ip(8, 8, 8, 8);
    f.udpRemoteIp = ip(10, 0, 0, 6);
    f.udpRport = "7000";
    f.udpLport = "7001";
    f.filterStart = ip(10, 0, 0, 1);
    f.filterEnd = ip(10, 0, 0, 99);
    return f;
}

// LWflag decides whether the window-size field LW is written. CEflag decides whether the DNS
// fields count, as the CheckDns cases show.
LanSettings recordWithFlags(bool lw, bool ce) {
    LanSettings r;
    r.setFlag(LanField::LWflag, lw);
    r.setFlag(LanField::CEflag, ce);
    return r;
}

// edit changes a copy of validForm. message is compared only for Refused outcomes, and control
// names the form element the check points at.
struct ValidationCase {
    const char* name;
    std::function<void(LanFormValues&)> edit;
    CheckOutcome outcome;
    std::string_view message;  // for Refused
    LanControl control;
};

using O = CheckOutcome;
using C = LanControl;

// The cases only list outcomes. Each one runs alone on a fresh form and on a record with LWflag on
// and CEflag off.
const ValidationCase kValidation[] = {
    {"form as is", [](LanFormValues&) {}, O::Valid, {}, C::none},
    {"mask 255.255.255.0 accepted",
     [](LanFormValues& f) { f.subnetMask = ip(255, 255, 255, 0); },
     O::Valid,
     {},
     C::none},
    {"mask all ones accepted",
     [](LanFormValues& f) { f.subnetMask = ip(255, 255, 255, 255); },
     O::Valid,
     {},
     C::none},
    {"gateway is not checked",
     [](LanFormValues& f) { f.gateway = ip(255, 255, 255, 255); },
     O::Valid,
     {},
     C::none},
    {"IP x.x.x.255", [](LanFormValues& f) { f.ipAddress = ip(192, 168, 1, 255); }, O::Refused,
     kIpInvalid, C::ipAddress},
    {"IP 0.0.0.0", [](LanFormValues& f) { f.ipAddress = 0; }, O::Refused, kIpInvalid, C::ipAddress},
    {"DHCP with 0.0.0.0",
     [](LanFormValues& f) {
         f.dhcp = true;
         f.ipAddress = 0;
     },
     O::Refused, kIpInvalid, C::ipAddress},
    {"mask 0.0.0.0", [](LanFormValues& f) { f.subnetMask = 0; }, O::Refused, kNetmaskInvalid,
     C::subnetMask},
    {"device name blank", [](LanFormValues& f) { f.devName.clear(); }, O::Refused, kDeviceNameBlank,
     C::deviceNameEdit},

    {"length 1024",
     [](LanFormValues& f) { f.dpLen = true, f.dpLenText = "1024"; },
     O::Valid,
     {},
     C::none},
    {"length 1",
     [](LanFormValues& f) { f.dpLen = true, f.dpLenText = "1"; },
     O::Valid,
     {},
     C::none},
    {"length 1025", [](LanFormValues& f) { f.dpLen = true, f.dpLenText = "1025"; }, O::Refused,
     kDpLenInvalid, C::packingLengthEdit},
    {"length 0", [](LanFormValues& f) { f.dpLen = true, f.dpLenText = "0"; }, O::Refused,
     kDpLenInvalid, C::packingLengthEdit},
    {"length -1 is huge unsigned", [](LanFormValues& f) { f.dpLen = true, f.dpLenText = "-1"; },
     O::Refused, kDpLenInvalid, C::packingLengthEdit},
    {"length blank", [](LanFormValues& f) { f.dpLen = true, f.dpLenText = ""; }, O::Refused,
     kDpLenBlank, C::packingLengthEdit},
    {"length abc",
     [](LanFormValues& f) { f.dpLen = true, f.dpLenText = "abc"; },
     O::ConversionError,
     {},
     C::packingLengthEdit},
    {"length unchecked is not looked at",
     [](LanFormValues& f) { f.dpLen = false, f.dpLenText = "abc"; },
     O::Valid,
     {},
     C::none},
    {"timeout 65535",
     [](LanFormValues& f) { f.dpTmout = true, f.dpTmoutText = "65535"; },
     O::Valid,
     {},
     C::none},
    {"timeout 65536", [](LanFormValues& f) { f.dpTmout = true, f.dpTmoutText = "65536"; },
     O::Refused, kDpTmoutInvalid, C::packingTimeoutEdit},
    {"timeout blank", [](LanFormValues& f) { f.dpTmout = true; }, O::Refused, kDpTmoutBlank,
     C::packingTimeoutEdit},
    {"delimiter blank", [](LanFormValues& f) { f.dpStr = true, f.dpStr1 = "0a"; }, O::Refused,
     kDelimiterBlank, C::firstDelimiterEdit},
    {"delimiter not hex",
     [](LanFormValues& f) { f.dpStr = true, f.dpStr0 = "zz"; },
     O::ConversionError,
     {},
     C::firstDelimiterEdit},
    {"second delimiter not hex",
     [](LanFormValues& f) { f.dpStr = true, f.dpStr0 = "0d", f.dpStr1 = "g"; },
     O::ConversionError,
     {},
     C::secondDelimiterEdit},

    {"listen port blank", [](LanFormValues& f) { f.listenPort.clear(); }, O::Refused,
     kListenPortBlank, C::serverListenPortEdit},
    {"listen port not a number",
     [](LanFormValues& f) { f.listenPort = "40x"; },
     O::ConversionError,
     {},
     C::serverListenPortEdit},
    {"server timeout blank", [](LanFormValues& f) { f.tmout = true; }, O::Refused, kTimeoutBlank,
     C::serverTimeoutEdit},
    {"server timeout 0", [](LanFormValues& f) { f.tmout = true, f.connTmout = "0"; }, O::Refused,
     kTimeoutInvalid, C::serverTimeoutEdit},

    {"client remote IP 0",
     [](LanFormValues& f) { f.opMode = kModeTcpClient, f.clientRemoteIp = 0; }, O::Refused,
     kRemoteIpInvalid, C::clientRemoteIp},
    {"client remote IP .255",
     [](LanFormValues& f) { f.opMode = kModeTcpClient, f.clientRemoteIp = ip(10, 0, 0, 255); },
     O::Refused, kRemoteIpInvalid, C::clientRemoteIp},
    {"client port 0", [](LanFormValues& f) { f.opMode = kModeTcpClient, f.clientPort = "0"; },
     O::Refused, kRemotePortInvalid, C::clientPortEdit},
    {"client port blank",
     [](LanFormValues& f) { f.opMode = kModeTcpClient, f.clientPort = ""; },
     O::ConversionError,
     {},
     C::clientPortEdit},
    {"client timeout",
     [](LanFormValues& f) { f.opMode = kModeTcpClient, f.tmoutC = true, f.connTmoutC = "70000"; },
     O::Refused, kTimeoutInvalid, C::clientTimeoutEdit},
    // DNS only counts on a module that has DNS settings: this record has none.
    {"DNS switched on without CE flag",
     [](LanFormValues& f) { f.opMode = kModeTcpClient, f.dnsEnabled = true, f.primaryDns = 0; },
     O::Valid,
     {},
     C::none},

    {"UDP remote IP 0", [](LanFormValues& f) { f.opMode = kModeUdp, f.udpRemoteIp = 0; },
     O::Refused, kRemoteIpInvalid, C::udpRemoteIp},
    {"UDP remote port", [](LanFormValues& f) { f.opMode = kModeUdp, f.udpRport = "65536"; },
     O::Refused, kRemotePortInvalid, C::udpRemotePortEdit},
    {"UDP local port", [](LanFormValues& f) { f.opMode = kModeUdp, f.udpLport = "0"; }, O::Refused,
     kLocalPortInvalid, C::udpLocalPortEdit},
    {"no mode selected skips the panels",
     [](LanFormValues& f) { f.opMode.clear(), f.listenPort.clear(); },
     O::Valid,
     {},
     C::none},

    {"filter start 0", [](LanFormValues& f) { f.ipFilter = true, f.filterStart = 0; }, O::Refused,
     kStartIpInvalid, C::filterStartIp},
    {"filter end 0", [](LanFormValues& f) { f.ipFilter = true, f.filterEnd = 0; }, O::Refused,
     kEndIpInvalid, C::filterEndIp},

    // Several faults at once: the earliest step speaks.
    {"name before everything",
     [](LanFormValues& f) { f.devName.clear(), f.ipAddress = 0, f.dpLen = true; }, O::Refused,
     kDeviceNameBlank, C::deviceNameEdit},
    {"length before timeout before delimiter",
     [](LanFormValues& f) { f.dpLen = true, f.dpLenText = "0", f.dpTmout = true, f.dpStr = true; },
     O::Refused, kDpLenInvalid, C::packingLengthEdit},
    {"timeout before delimiter", [](LanFormValues& f) { f.dpTmout = true, f.dpStr = true; },
     O::Refused, kDpTmoutBlank, C::packingTimeoutEdit},
    {"data packing before address", [](LanFormValues& f) { f.dpStr = true, f.ipAddress = 0; },
     O::Refused, kDelimiterBlank, C::firstDelimiterEdit},
    {"address before mask", [](LanFormValues& f) { f.ipAddress = 0, f.subnetMask = 0; }, O::Refused,
     kIpInvalid, C::ipAddress},
    {"mask before mode", [](LanFormValues& f) { f.subnetMask = 0, f.listenPort.clear(); },
     O::Refused, kNetmaskInvalid, C::subnetMask},
    {"mode before filter",
     [](LanFormValues& f) { f.listenPort.clear(), f.ipFilter = true, f.filterStart = 0; },
     O::Refused, kListenPortBlank, C::serverListenPortEdit},
};

// code is 0 exactly when the outcome is Valid and -1 otherwise. A ConversionError carries some
// message whose text is not fixed, while Valid carries none.
TEST(CheckBeforeSave, FirstFailingMessage) {
    for (const ValidationCase& c : kValidation) {
        SCOPED_TRACE(c.name);
        LanFormValues f = validForm();
        c.edit(f);
        // CEflag is off, so "DNS switched on without CE flag" passes even with primaryDns 0.
        LanSettings r = recordWithFlags(true, false);
        const CheckResult res = checkBeforeSave(f, r);
        EXPECT_EQ(res.outcome, c.outcome);
        EXPECT_EQ(res.code, c.outcome == O::Valid ? 0 : -1);
        EXPECT_EQ(res.control, c.control);
        if (c.outcome == O::Refused) {
            EXPECT_EQ(res.message, c.message);
        } else if (c.outcome == O::ConversionError) {
            EXPECT_FALSE(res.message.empty());
        } else {
            EXPECT_TRUE(res.message.empty()) << res.message;
        }
    }
}

// The record has CEflag set and LWflag clear. The form is a TCP client with DNS enabled, so the
// DNS panel is the one checked.
class CheckDns : public ::testing::Test {
  protected:
    LanFormValues f = validForm();
    LanSettings r = recordWithFlags(false, true);
    void SetUp() override {
        f.opMode = kModeTcpClient;
        f.dnsEnabled = true;
    }
};

TEST_F(CheckDns, FirstFailingMessage) {
    const ValidationCase cases[] = {
        {"primary 0", [](LanFormValues& f) { f.primaryDns = 0; }, O::Refused, kPrimaryDnsInvalid,
         C::primaryDns},
        {"host blank", [](LanFormValues& f) { f.tcpcHost.clear(); }, O::Refused, kRemoteHostBlank,
         C::remoteHostEdit},
        {"port", [](LanFormValues& f) { f.clientPortDNS = "65536"; }, O::Refused,
         kRemotePortInvalid, C::dnsClientPortEdit},
        {"timeout blank", [](LanFormValues& f) { f.tmoutDNS = true; }, O::Refused, kTimeoutBlank,
         C::dnsTimeoutEdit},
        // The plain panel's remote IP is not used with DNS.
        {"plain remote IP ignored",
         [](LanFormValues& f) { f.clientRemoteIp = 0; },
         O::Valid,
         {},
         C::none},
        {"DNS off uses the plain panel",
         [](LanFormValues& f) { f.dnsEnabled = false, f.clientRemoteIp = 0; }, O::Refused,
         kRemoteIpInvalid, C::clientRemoteIp},
    };
    for (const ValidationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies are used because checkBeforeSave writes into the record, and the fixture's f and
        // r must stay the same for every case.
        LanFormValues form = f;
        c.edit(form);
        LanSettings rec = r;
        const CheckResult res = checkBeforeSave(form, rec);
        EXPECT_EQ(res.outcome, c.outcome);
        EXPECT_EQ(res.message, c.message);
        EXPECT_EQ(res.control, c.control);
    }
}

TEST_F(CheckDns, WritesDnsFieldsAndNotTheRemoteIp) {
    f.secondaryDns = ip(1, 1, 1, 1);
    f.connAtSerialInDNS = true;
    f.tmoutDNS = true;
    f.connTmoutDNS = "300";
    r.set(LanField::CI, "10.9.9.9");
    ASSERT_EQ(checkBeforeSave(f, r).code, 0);
    EXPECT_EQ(r.get(LanField::OM), "TC");
    EXPECT_EQ(r.get(LanField::CE), "1");
    EXPECT_EQ(r.get(LanField::CS), "8.8.8.8,1.1.1.1");
    EXPECT_EQ(r.get(LanField::CN), "print.example");
    EXPECT_EQ(r.get(LanField::CP), "9100");
    EXPECT_EQ(r.get(LanField::CC), "1");
    EXPECT_EQ(r.get(LanField::OC), "TO");
    EXPECT_EQ(r.get(LanField::OU), "300");
    EXPECT_EQ(r.get(LanField::CI), "10.9.9.9");

    f.dnsEnabled = false;
    f.tmoutC = false;
    ASSERT_EQ(checkBeforeSave(f, r).code, 0);
    EXPECT_EQ(r.get(LanField::CE), "0");
    EXPECT_EQ(r.get(LanField::CI), "10.0.0.5");
    EXPECT_EQ(r.get(LanField::CC), "0");
    EXPECT_EQ(r.get(LanField::OC), "AC");
}

TEST(CheckBeforeSave, DelimiterBecomesUppercaseHexBytes) {
    struct Case {
        const char* first;
        const char* second;
        const char* os;
    };
    const Case cases[] = {
        {"d", "", "0D"}, {"0d", "0a", "0D0A"}, {"FF", "0", "FF00"}, {"a", "b", "0A0B"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.os);
        LanFormValues f = validForm();
        f.dpStr = true;
        f.dpStr0 = c.first;
        f.dpStr1 = c.second;
        LanSettings r;
        // set NUL-fills OD's tail. So the three-character "100" replaces "0000" cleanly, where a
        // plain byte copy would leave the fourth '0'.
        r.set(LanField::OD, "0000");  // a stale fourth character must go
        ASSERT_EQ(checkBeforeSave(f, r).code, 0);
        EXPECT_EQ(r.get(LanField::OS), c.os);
        // OD's characters follow the order delimiter, length, timeout. Only dpStr is on here, so
        // the result is "100". In the next test dpLen and dpTmout give "011".
        EXPECT_EQ(r.get(LanField::OD), "100");
    }
}

TEST(CheckBeforeSave, WritesTheRecordFromTheForm) {
    LanFormValues f = validForm();
    f.dpLen = true;
    f.dpLenText = "512";
    f.dpTmout = true;
    f.dpTmoutText = "20";
    f.usingPing = true;
    f.tmout = true;
    f.connTmout = "1500";
    f.ipFilter = true;
    // LWflag is on, so windowSizeIndex 2 is written to LW as "2". A TCP Server form writes OM "TS"
    // and VP from listenPort.
    LanSettings r = recordWithFlags(true, false);
    ASSERT_EQ(checkBeforeSave(f, r).code, 0);
    EXPECT_EQ(r.get(LanField::BN), "KITCHEN");
    EXPECT_EQ(r.get(LanField::VPNew), "9100");
    EXPECT_EQ(r.get(LanField::SB), "9600");
    EXPECT_EQ(r.get(LanField::OD), "011");
    EXPECT_EQ(r.get(LanField::OL), "512");
    EXPECT_EQ(r.get(LanField::OT), "20");
    EXPECT_EQ(r.get(LanField::LC), "0");
    EXPECT_EQ(r.get(LanField::LA), "1");
    EXPECT_EQ(r.get(LanField::LI), "192.168.1.20");
    EXPECT_EQ(r.get(LanField::LN), "255.255.255.0");
    EXPECT_EQ(r.get(LanField::LG), "192.168.1.1");
    EXPECT_EQ(r.get(LanField::LW), "2");
    EXPECT_EQ(r.get(LanField::OM), "TS");
    EXPECT_EQ(r.get(LanField::VP), "4000");
    EXPECT_EQ(r.get(LanField::OC), "TO");
    EXPECT_EQ(r.get(LanField::OU), "1500");
    EXPECT_EQ(r.get(LanField::OF), "1");
    // With ipFilter on, OI holds the start and end addresses separated by a colon.
    EXPECT_EQ(r.get(LanField::OI), "10.0.0.1:10.0.0.99");
    // Another mode's fields stay as read.
    EXPECT_EQ(r.get(LanField::UI), "");
    // The record started empty, so UDP and client fields reading "" shows that only the selected
    // mode's fields were written.
    EXPECT_EQ(r.get(LanField::CP), "");
}

TEST(CheckBeforeSave, NetworkSwitchesFollowIpModeAndWindowFlag) {
    LanFormValues f = validForm();
    f.dhcp = true;
    f.usingPing = true;
    LanSettings r = recordWithFlags(false, false);
    r.set(LanField::LA, "1");
    r.set(LanField::LW, "1");
    // DHCP writes LC "1" and leaves LA empty even though usingPing is set. LWflag is off, so LW
    // keeps its "1".
    ASSERT_EQ(checkBeforeSave(f, r).code, 0);
    EXPECT_EQ(r.get(LanField::LC), "1");
    EXPECT_EQ(r.get(LanField::LA), "");
    EXPECT_EQ(r.get(LanField::LW), "1");  // no GLW answer: untouched
    EXPECT_EQ(r.get(LanField::OF), "0");
}

TEST(CheckBeforeSave, AFailureKeepsWhatEarlierStepsWrote) {
    LanFormValues f = validForm();
    f.subnetMask = 0;
    f.dpLen = true;
    f.dpLenText = "64";
    LanSettings r;
    r.set(LanField::OM, "UD");
    // The mask step fails, but the name, packing and address steps before it have already written
    // their fields.
    const CheckResult res = checkBeforeSave(f, r);
    ASSERT_EQ(res.message, kNetmaskInvalid);
    EXPECT_EQ(r.get(LanField::BN), "KITCHEN");
    EXPECT_EQ(r.get(LanField::OL), "64");
    EXPECT_EQ(r.get(LanField::LI), "192.168.1.20");
    EXPECT_EQ(r.get(LanField::LN), "0.0.0.0");
    EXPECT_EQ(r.get(LanField::OM), "UD");  // a later step
}

TEST(LanFormFromRecord, ShowsWhatTheModuleSent) {
    LanFormValues f;
    std::string error;
    // readRecord gives a TCP client with CEflag on. CS is split into the primary and secondary
    // DNS, CI appears as ipReport, and OU's "250" fills the DNS timeout text.
    ASSERT_EQ(lanFormFromRecord(readRecord(), f, error), 0);
    EXPECT_EQ(f.devName, "BAR");
    EXPECT_EQ(f.sBaud, "19200");
    EXPECT_EQ(f.sSI, "RS-485");
    EXPECT_EQ(f.sDataFormat, "");
    EXPECT_FALSE(f.dpLen || f.dpTmout || f.dpStr);
    EXPECT_EQ(f.ipAddress, ip(172, 16, 0, 40));
    EXPECT_EQ(f.subnetMask, ip(255, 255, 0, 0));
    EXPECT_FALSE(f.dhcp);
    EXPECT_TRUE(f.usingPing);
    EXPECT_EQ(f.windowSizeIndex, 3);
    EXPECT_EQ(f.opMode, kModeTcpClient);
    EXPECT_TRUE(f.dnsEnabled);
    EXPECT_EQ(f.primaryDns, ip(172, 16, 0, 2));
    EXPECT_EQ(f.secondaryDns, ip(172, 16, 0, 3));
    EXPECT_EQ(f.tcpcHost, "host.example");
    EXPECT_EQ(f.ipReport, "172.16.0.9");
    EXPECT_EQ(f.clientPortDNS, "5000");
    EXPECT_TRUE(f.connAtSerialInDNS);
    // OC "TO" ticks the timeout box on all three panels at once.
    EXPECT_TRUE(f.tmout && f.tmoutC && f.tmoutDNS);
    EXPECT_EQ(f.connTmoutDNS, "250");
    EXPECT_TRUE(f.ipFilter);
    EXPECT_EQ(f.filterEnd, ip(172, 16, 0, 20));
}

TEST(LanFormFromRecord, SavingUnchangedKeepsTheRecord) {
    const LanSettings read = readRecord();
    LanFormValues f;
    std::string error;
    ASSERT_EQ(lanFormFromRecord(read, f, error), 0);
    LanSettings saved = read;
    // Saving a form built from a record must reproduce every listed field byte for byte. Any
    // asymmetry between lanFormFromRecord and checkBeforeSave would show up here.
    ASSERT_EQ(checkBeforeSave(f, saved).code, 0);
    for (LanField fld : {LanField::BN, LanField::VPNew, LanField::LI, LanField::LN, LanField::LG,
                         LanField::LC, LanField::LA,    LanField::LW, LanField::OM, LanField::CE,
                         LanField::CS, LanField::CN,    LanField::CP, LanField::CC, LanField::OC,
                         LanField::OU, LanField::OF,    LanField::OI, LanField::SB, LanField::SI}) {
        EXPECT_EQ(saved.get(fld), read.get(fld)) << lanFieldInfo(fld).name;
    }
}

TEST(LanFormFromRecord, WhatTheWindowLeavesOut) {
    LanSettings r = readRecord();
    // OD "111" turns on all three packing options. OL "0" still leaves the length text empty
    // because it starts with '0'.
    r.set(LanField::OD, "111");
    r.set(LanField::OL, "0");  // a value starting with '0' is not shown
    r.set(LanField::OT, "100");
    r.set(LanField::OS, "0D0A");
    // SP "110" offers RS-232 and RS-485 by position, so RS-422 has no matching item and sSI stays
    // empty.
    r.set(LanField::SI, "RS-422");  // not offered by SP "110"
    r.set(LanField::LG, "0.0.0.0");
    r.setFlag(LanField::CEflag, false);
    // The OP flags "1000000000" offer only TCP Server, so the mode "UD" matches nothing and opMode
    // is left empty.
    r.storeReply(LanField::OP, "1000000000UD");  // UDP not offered
    LanFormValues f;
    std::string error;
    ASSERT_EQ(lanFormFromRecord(r, f, error), 0);
    EXPECT_TRUE(f.dpLen);
    EXPECT_EQ(f.dpLenText, "");
    EXPECT_EQ(f.dpTmoutText, "100");
    EXPECT_EQ(f.dpStr0, "0D");
    EXPECT_EQ(f.dpStr1, "0A");
    EXPECT_EQ(f.sSI, "");
    EXPECT_EQ(f.gateway, 0u);
    // With CEflag cleared, the DNS values are not loaded, and CI goes to clientRemoteIp instead.
    EXPECT_FALSE(f.dnsEnabled);
    EXPECT_EQ(f.tcpcHost, "");
    EXPECT_EQ(f.primaryDns, 0u);
    EXPECT_EQ(f.opMode, "");
    EXPECT_EQ(f.clientRemoteIp, ip(172, 16, 0, 9));
}

TEST(LanFormFromRecord, WindowSizeThatIsNotANumberIsAConversionError) {
    LanSettings r = readRecord();
    r.set(LanField::LW, "x");
    LanFormValues f;
    std::string error;
    // A non-numeric LW with LWflag set makes the conversion fail with -1, and the error message
    // quotes the bad text.
    EXPECT_EQ(lanFormFromRecord(r, f, error), -1);
    EXPECT_NE(error.find("'x'"), std::string::npos);
    r.setFlag(LanField::LWflag, false);  // the row is hidden: LW is not looked at
    EXPECT_EQ(lanFormFromRecord(r, f, error), 0);
}

TEST(OfferedItems, FromTheModulesAnswers) {
    LanSettings r;
    r.set(LanField::SP, "101");
    r.set(LanField::OP, "1011");
    // Each '1' in SP or OP offers the item at that position. SP "101" gives the first and third
    // interfaces.
    EXPECT_EQ(serialInterfaceItems(r), (std::vector<std::string_view>{"RS-232", "RS-422"}));
    EXPECT_EQ(opModeItems(r), (std::vector<std::string_view>{kModeTcpServer, kModeUdp}));
    r.set(LanField::OP, "1000");
    // Shortening OP to "1000" leaves only TCP Server offered.
    EXPECT_EQ(opModeItems(r), (std::vector<std::string_view>{kModeTcpServer}));
}

}  // namespace
