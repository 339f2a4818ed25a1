/*
 * Converts between a LAN module's settings record and the configuration window's control values,
 * in both directions. lanFormFromRecord fills LanFormValues from a LanSettings record, keeping a
 * list selection only when the stored value is among the fixed or module-offered items.
 * checkBeforeSave runs a Checker that copies the form into the record section by section (basics,
 * data packing, network, operation mode, IP filter) and stops at the first failing check, keeping
 * the message and the control to focus. Address controls meet the module's text through
 * controlAddress and moduleAddressText, and acceptPasswordChange prepares BP and its flag for the
 * next save.
 */
#include "lan/settings_check.h"

#include "net/decimal_text.h"
#include "net/hex_text.h"
#include "net/ipv4_text.h"

#include <array>
#include <cstdio>
#include <limits>

namespace {

// Order matches the SP positions read by serialInterfaceItems: position 0 is RS-232, 1 is RS-485,
// 2 is RS-422.
constexpr std::array<std::string_view, 3> kSerialInterfaces{"RS-232", "RS-485", "RS-422"};
constexpr std::array<std::string_view, 6> kBaudItems{"1200", "2400",  "4800",
                                                     "9600", "19200", "38400"};
constexpr std::array<std::string_view, 9> kDataFormatItems{"E71", "O71", "N81", "E81", "O81",
                                                           "N72", "E72", "O72", "N82"};
constexpr std::array<std::string_view, 3> kFlowItems{"NONE", "RTS/CTS", "XON/XOFF"};

// Two-letter OM codes; lanFormFromRecord compares only the first two characters of the stored OM
// against these.
constexpr std::string_view kModeCodeServer = "TS";
constexpr std::string_view kModeCodeClient = "TC";
constexpr std::string_view kModeCodeUdp = "UD";
// OC values: kTimeoutOn means a connection timeout is set and OU holds its value.
constexpr std::string_view kTimeoutOn = "TO";
constexpr std::string_view kTimeoutOff = "AC";

// The `OD` switch positions.
constexpr std::size_t kOdDelimiter = 0, kOdTimeout = 1, kOdLength = 2, kOdEnd = 3;

// Our own wording for the conversion errors.
std::string notDecimal(std::string_view t) {
    return "'" + std::string(t) + "' is not a decimal number";
}
std::string notHex(std::string_view t) {
    return "'" + std::string(t) + "' is not a hexadecimal byte";
}

// Formats as two uppercase hex digits, so a parsed value of 10 is stored as "0A" whatever the user
// typed.
std::string hexByte(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", v);
    return buf;
}

// Exact, case-sensitive match: returns the record's text when it is one of the items, otherwise
// empty, which selects nothing in the list.
template <std::size_t N>
std::string selectedIfListed(const std::array<std::string_view, N>& items, const std::string& t) {
    for (std::string_view i : items)
        if (i == t) return t;
    return {};
}

// The steps below stop at the first failure; each helper returns false after
// filling the result.
class Checker {
  public:
    Checker(const LanFormValues& f, LanSettings& r) : f_(f), r_(r) {}

    // The && chain keeps the section order and stops at the first false. On success it returns a
    // default CheckResult (code 0, Valid); on failure it returns the result the failing helper
    // filled.
    CheckResult run() {
        if (basics() && dataPacking() && network() && operation() && filter()) return {};
        return result_;
    }

  private:
    // Code -1 with a message box text and the control to focus.
    bool refuse(std::string_view message, LanControl c) {
        result_ = {-1, CheckOutcome::Refused, std::string(message), c};
        return false;
    }
    // Code -1 for text that does not convert, reported apart from the refusals.
    bool conversion(std::string message, LanControl c) {
        result_ = {-1, CheckOutcome::ConversionError, std::move(message), c};
        return false;
    }

    // A checked number field: blank, not a number, or outside lo..hi. Negative
    // numbers compare as unsigned and so fall outside.
    bool number(const std::string& text, std::uint32_t lo, std::uint32_t hi, std::string_view blank,
                std::string_view invalid, LanControl c) {
        // An empty `blank` message skips this check, as port() does, so empty text goes on to
        // parseDecimal and that result decides. Example: "0" for the packing length passes
        // parsing, then fails the 1..1024 range and is refused with `invalid`.
        if (text.empty() && !blank.empty()) return refuse(blank, c);
        const auto v = parseDecimal(text);
        if (!v) return conversion(notDecimal(text), c);
        const auto u = static_cast<std::uint32_t>(*v);
        if (u < lo || u > hi) return refuse(invalid, c);
        return true;
    }
    bool port(const std::string& text, std::string_view invalid, LanControl c) {
        return number(text, 1, 65535, {}, invalid, c);
    }

    // Only the device name is checked here; the Basic Settings port and the serial selections are
    // copied as they stand, empty meaning nothing selected.
    bool basics() {
        if (f_.devName.empty()) return refuse(kDeviceNameBlank, LanControl::deviceNameEdit);
        r_.set(LanField::BN, f_.devName);
        r_.set(LanField::VPNew, f_.listenPort1);
        r_.set(LanField::SB, f_.sBaud);
        r_.set(LanField::SD, f_.sDataFormat);
        r_.set(LanField::SF, f_.sFlowCtrl);
        r_.set(LanField::SI, f_.sSI);
        return true;
    }

    // Each switch's OD position is written separately. A refusal in the length part returns before
    // the timeout and delimiter positions are touched, so those keep their old characters.
    bool dataPacking() {
        if (!f_.dpLen) {
            r_.setAt(LanField::OD, kOdLength, '0');
        } else {
            // OL is written only after the value passes, so a refused length leaves OL as it was.
            if (!number(f_.dpLenText, 1, 1024, kDpLenBlank, kDpLenInvalid,
                        LanControl::packingLengthEdit))
                return false;
            r_.set(LanField::OL, f_.dpLenText);
            r_.setAt(LanField::OD, kOdLength, '1');
        }
        if (!f_.dpTmout) {
            r_.setAt(LanField::OD, kOdTimeout, '0');
        } else {
            if (!number(f_.dpTmoutText, 1, 65535, kDpTmoutBlank, kDpTmoutInvalid,
                        LanControl::packingTimeoutEdit))
                return false;
            r_.set(LanField::OT, f_.dpTmoutText);
            r_.setAt(LanField::OD, kOdTimeout, '1');
        }
        // Example: "0D" and "0A" give OS "0D0A". An empty second delimiter gives a one-byte OS
        // such as "0D". An empty first delimiter is refused.
        if (f_.dpStr) {
            if (f_.dpStr0.empty()) return refuse(kDelimiterBlank, LanControl::firstDelimiterEdit);
            const auto first = parseHex(f_.dpStr0, 2);
            if (!first) return conversion(notHex(f_.dpStr0), LanControl::firstDelimiterEdit);
            std::string os = hexByte(*first);
            if (!f_.dpStr1.empty()) {
                const auto second = parseHex(f_.dpStr1, 2);
                if (!second) return conversion(notHex(f_.dpStr1), LanControl::secondDelimiterEdit);
                os += hexByte(*second);
            }
            r_.set(LanField::OS, os);
            r_.setAt(LanField::OD, kOdDelimiter, '1');
        } else {
            r_.setAt(LanField::OD, kOdDelimiter, '0');
        }
        // Written only after all three switches have passed.
        r_.setAt(LanField::OD, kOdEnd, '\0');
        return true;
    }

    bool network() {
        // With DHCP, LA is cleared; with a static address, LA carries the ping checkbox as "1" or
        // "0".
        if (f_.dhcp) {
            r_.set(LanField::LC, "1");
            r_.set(LanField::LA, "");
        } else {
            r_.set(LanField::LC, "0");
            r_.set(LanField::LA, f_.usingPing ? "1" : "0");
        }
        const ModuleAddressText ip = moduleAddressText(f_.ipAddress);
        r_.set(LanField::LI, ip.text);
        if (f_.ipAddress == 0 || !ip.valid) return refuse(kIpInvalid, LanControl::ipAddress);
        // The mask is refused only when blank (0). The gateway is copied with no check.
        r_.set(LanField::LN, moduleAddressText(f_.subnetMask).text);
        if (f_.subnetMask == 0) return refuse(kNetmaskInvalid, LanControl::subnetMask);
        r_.set(LanField::LG, moduleAddressText(f_.gateway).text);
        // Only for records whose LWflag is set. The combo index is written as a decimal number.
        if (r_.flag(LanField::LWflag)) r_.set(LanField::LW, std::to_string(f_.windowSizeIndex));
        return true;
    }

    // The connection timeout of whichever panel is in use.
    bool timeout(bool checked, const std::string& text, LanControl c) {
        // OC is set before the value is checked, so a refused timeout still leaves OC at
        // kTimeoutOn.
        if (!checked) {
            r_.set(LanField::OC, kTimeoutOff);
            return true;
        }
        r_.set(LanField::OC, kTimeoutOn);
        if (!number(text, 1, 65535, kTimeoutBlank, kTimeoutInvalid, c)) return false;
        r_.set(LanField::OU, text);
        return true;
    }

    bool operation() {
        // An empty or unknown mode writes no OM and runs no panel check, so the record keeps its
        // OM and the step passes.
        if (f_.opMode == kModeTcpServer)
            r_.set(LanField::OM, kModeCodeServer);
        else if (f_.opMode == kModeTcpClient)
            r_.set(LanField::OM, kModeCodeClient);
        else if (f_.opMode == kModeUdp)
            r_.set(LanField::OM, kModeCodeUdp);

        if (f_.opMode == kModeTcpServer) return tcpServer();
        if (f_.opMode == kModeTcpClient) return tcpClient();
        if (f_.opMode == kModeUdp) return udp();
        return true;
    }

    bool tcpServer() {
        // The listen port only has to be non-empty and parse as a decimal. It goes into VP as
        // typed, with no 1..65535 range.
        if (f_.listenPort.empty())
            return refuse(kListenPortBlank, LanControl::serverListenPortEdit);
        if (!parseDecimal(f_.listenPort))
            return conversion(notDecimal(f_.listenPort), LanControl::serverListenPortEdit);
        r_.set(LanField::VP, f_.listenPort);
        return timeout(f_.tmout, f_.connTmout, LanControl::serverTimeoutEdit);
    }

    bool tcpClient() {
        // The DNS path writes CE, CS, CN, CP, OC/OU and CC but never CI. The plain path writes CI,
        // CP, CC and OC/OU but leaves CS and CN alone.
        const bool ceFlag = r_.flag(LanField::CEflag);
        if (ceFlag) r_.set(LanField::CE, f_.dnsEnabled ? "1" : "0");
        if (ceFlag && f_.dnsEnabled) {
            // The primary server is required; the secondary goes along as it is.
            std::string cs = moduleAddressText(f_.primaryDns).text;
            r_.set(LanField::CS, cs);
            if (f_.primaryDns == 0) return refuse(kPrimaryDnsInvalid, LanControl::primaryDns);
            // A blank secondary server (0) is still appended after the comma, giving
            // "primary,<text of 0>".
            cs += "," + moduleAddressText(f_.secondaryDns).text;
            r_.set(LanField::CS, cs);
            if (f_.tcpcHost.empty()) return refuse(kRemoteHostBlank, LanControl::remoteHostEdit);
            r_.set(LanField::CN, f_.tcpcHost);
            if (!port(f_.clientPortDNS, kRemotePortInvalid, LanControl::dnsClientPortEdit))
                return false;
            r_.set(LanField::CP, f_.clientPortDNS);
            if (!timeout(f_.tmoutDNS, f_.connTmoutDNS, LanControl::dnsTimeoutEdit)) return false;
            // On the DNS path CC is written after the timeout check. On the plain path it is
            // written before, so a refused plain timeout still leaves the new CC.
            r_.set(LanField::CC, f_.connAtSerialInDNS ? "1" : "0");
            return true;
        }
        // Refused when blank (0) or when any octet is 255.
        const ModuleAddressText ci = moduleAddressText(f_.clientRemoteIp);
        r_.set(LanField::CI, ci.text);
        if (f_.clientRemoteIp == 0 || !ci.valid)
            return refuse(kRemoteIpInvalid, LanControl::clientRemoteIp);
        if (!port(f_.clientPort, kRemotePortInvalid, LanControl::clientPortEdit)) return false;
        r_.set(LanField::CP, f_.clientPort);
        r_.set(LanField::CC, f_.connAtSerialIn ? "1" : "0");
        return timeout(f_.tmoutC, f_.connTmoutC, LanControl::clientTimeoutEdit);
    }

    bool udp() {
        const ModuleAddressText ui = moduleAddressText(f_.udpRemoteIp);
        r_.set(LanField::UI, ui.text);
        if (f_.udpRemoteIp == 0 || !ui.valid)
            return refuse(kRemoteIpInvalid, LanControl::udpRemoteIp);
        // The remote port is checked and written before the local port, so a bad local port still
        // leaves the new UP.
        if (!port(f_.udpRport, kRemotePortInvalid, LanControl::udpRemotePortEdit)) return false;
        r_.set(LanField::UP, f_.udpRport);
        if (!port(f_.udpLport, kLocalPortInvalid, LanControl::udpLocalPortEdit)) return false;
        r_.set(LanField::UL, f_.udpLport);
        return true;
    }

    bool filter() {
        if (!f_.ipFilter) {
            r_.set(LanField::OF, "0");
            return true;
        }
        r_.set(LanField::OF, "1");
        // OI becomes "start:end". The start is written alone first, so a blank end leaves OI
        // holding only the start. Only blank (0) addresses are refused here; 255 octets are not.
        std::string oi = moduleAddressText(f_.filterStart).text;
        r_.set(LanField::OI, oi);
        if (f_.filterStart == 0) return refuse(kStartIpInvalid, LanControl::filterStartIp);
        oi += ":" + moduleAddressText(f_.filterEnd).text;
        r_.set(LanField::OI, oi);
        if (f_.filterEnd == 0) return refuse(kEndIpInvalid, LanControl::filterEndIp);
        return true;
    }

    const LanFormValues& f_;
    LanSettings& r_;
    CheckResult result_;
};

}  // namespace

// Text that parseIpv4 rejects becomes all ones, which moduleAddressText then reports as not valid.
std::uint32_t controlAddress(std::string_view text) {
    return parseIpv4(text).value_or(kUnreadableAddress);
}

// Tests each of the four bytes. Example: 0xC0A801FF has low byte 0xFF, so valid is false, while 0
// gives valid true and is caught by the callers' zero checks.
ModuleAddressText moduleAddressText(std::uint32_t a) {
    bool valid = true;
    for (int shift = 0; shift < 32; shift += 8)
        if (((a >> shift) & 0xFFu) == 0xFFu) valid = false;
    return {ipv4Text(a), valid};
}

std::vector<std::string_view> serialInterfaceItems(const LanSettings& s) {
    std::vector<std::string_view> items;
    for (std::size_t i = 0; i < kSerialInterfaces.size(); ++i)
        if (s.at(LanField::SP, i) == '1') items.push_back(kSerialInterfaces[i]);
    return items;
}

std::vector<std::string_view> opModeItems(const LanSettings& s) {
    // GOP's third position is a mode that the window never offers.
    std::vector<std::string_view> items;
    // Positions 0, 1 and 3 are read; position 2 is skipped.
    if (s.at(LanField::OP, 0) == '1') items.push_back(kModeTcpServer);
    if (s.at(LanField::OP, 1) == '1') items.push_back(kModeTcpClient);
    if (s.at(LanField::OP, 3) == '1') items.push_back(kModeUdp);
    return items;
}

int lanFormFromRecord(const LanSettings& s, LanFormValues& f, std::string& conversionError) {
    // Resetting first means that on the -1 return every field after the failure point keeps its
    // default.
    f = LanFormValues{};
    f.listenPort1 = s.get(LanField::VPNew);
    f.devName = s.get(LanField::BN);

    f.sBaud = selectedIfListed(kBaudItems, s.get(LanField::SB));
    f.sDataFormat = selectedIfListed(kDataFormatItems, s.get(LanField::SD));
    f.sFlowCtrl = selectedIfListed(kFlowItems, s.get(LanField::SF));
    const std::string si = s.get(LanField::SI);
    for (std::string_view item : serialInterfaceItems(s))
        if (item == si) f.sSI = si;

    // A stored value starting with '0' stays out of its field.
    const auto shown = [](std::string v) { return !v.empty() && v[0] == '0' ? std::string{} : v; };
    const std::string os = s.get(LanField::OS);
    f.dpStr = s.at(LanField::OD, kOdDelimiter) == '1';
    if (f.dpStr) {
        // OS is split into two-character delimiters: "0D0A" gives "0D" and "0A", and "0D" gives
        // "0D" and an empty second field.
        f.dpStr0 = os.substr(0, 2);
        f.dpStr1 = os.size() > 2 ? os.substr(2, 2) : std::string{};
    }
    f.dpTmout = s.at(LanField::OD, kOdTimeout) == '1';
    if (f.dpTmout) f.dpTmoutText = shown(s.get(LanField::OT));
    f.dpLen = s.at(LanField::OD, kOdLength) == '1';
    if (f.dpLen) f.dpLenText = shown(s.get(LanField::OL));

    f.ipAddress = controlAddress(s.get(LanField::LI));
    f.subnetMask = controlAddress(s.get(LanField::LN));
    f.gateway =
        controlAddress(s.get(LanField::LG));  // 0 leaves the control blank, which reads as 0
    f.usingPing = s.get(LanField::LA) == "1";
    f.dhcp = s.get(LanField::LC) == "1";

    if (s.flag(LanField::LWflag)) {
        const std::string lw = s.get(LanField::LW);
        const auto index = parseDecimal(lw);
        if (!index) {
            conversionError = notDecimal(lw);
            return -1;
        }
        // An index the list does not have selects nothing.
        f.windowSizeIndex = *index >= 0 && *index <= 3 ? *index : -1;
    }

    const bool ceFlag = s.flag(LanField::CEflag);
    f.dnsEnabled = ceFlag && s.get(LanField::CE) == "1";
    // The list holds only the modes the module offers; a current mode outside
    // them selects nothing, and the record's OM then stays as it was read.
    const std::string om = s.get(LanField::OM).substr(0, 2);
    std::string_view mode;
    if (om == kModeCodeServer)
        mode = kModeTcpServer;
    else if (om == kModeCodeClient)
        mode = kModeTcpClient;
    else if (om == kModeCodeUdp)
        mode = kModeUdp;
    for (std::string_view item : opModeItems(s))
        if (item == mode) f.opMode = mode;

    f.listenPort = s.get(LanField::VP);
    // CP fills both the plain and the DNS client port fields, since the panels share one record
    // field.
    f.clientPort = f.clientPortDNS = s.get(LanField::CP);
    const std::string ci = s.get(LanField::CI);
    if (ceFlag) {
        f.tcpcHost = s.get(LanField::CN);
        // CI is shown as the resolved address only when DNS is on. It still fills clientRemoteIp
        // below whenever it is non-empty.
        if (f.dnsEnabled) f.ipReport = ci;
    }
    if (!ci.empty()) f.clientRemoteIp = controlAddress(ci);

    // A single OC/OU pair drives the timeout check and text of all three panels.
    if (s.get(LanField::OC) == kTimeoutOn) {
        f.tmout = f.tmoutC = f.tmoutDNS = true;
        f.connTmout = f.connTmoutC = f.connTmoutDNS = s.get(LanField::OU);
    }
    f.connAtSerialIn = f.connAtSerialInDNS = s.get(LanField::CC) == "1";

    const std::string ui = s.get(LanField::UI);
    if (!ui.empty()) f.udpRemoteIp = controlAddress(ui);
    f.udpRport = s.get(LanField::UP);
    f.udpLport = s.get(LanField::UL);

    if (ceFlag) {
        const std::string cs = s.get(LanField::CS);
        // Text before the comma is the primary server. Without a comma, find gives npos, substr
        // takes the whole text, and the secondary stays 0.
        const auto comma = cs.find(',');
        f.primaryDns = controlAddress(cs.substr(0, comma));
        if (comma != std::string::npos) f.secondaryDns = controlAddress(cs.substr(comma + 1));
    }

    f.ipFilter = s.get(LanField::OF) == "1";
    if (f.ipFilter) {
        const std::string oi = s.get(LanField::OI);
        // Same split as CS but on ':'; without a colon the end address stays 0.
        const auto colon = oi.find(':');
        f.filterStart = controlAddress(oi.substr(0, colon));
        if (colon != std::string::npos) f.filterEnd = controlAddress(oi.substr(colon + 1));
    }
    return 0;
}

std::string_view lanControlName(LanControl c) {
    switch (c) {
        case LanControl::none:
            return {};
        case LanControl::deviceNameEdit:
            return "deviceNameEdit";
        case LanControl::packingLengthEdit:
            return "packingLengthEdit";
        case LanControl::packingTimeoutEdit:
            return "packingTimeoutEdit";
        case LanControl::firstDelimiterEdit:
            return "firstDelimiterEdit";
        case LanControl::secondDelimiterEdit:
            return "secondDelimiterEdit";
        case LanControl::ipAddress:
            return "ipAddress";
        case LanControl::subnetMask:
            return "subnetMask";
        case LanControl::serverListenPortEdit:
            return "serverListenPortEdit";
        case LanControl::serverTimeoutEdit:
            return "serverTimeoutEdit";
        case LanControl::primaryDns:
            return "primaryDns";
        case LanControl::remoteHostEdit:
            return "remoteHostEdit";
        case LanControl::dnsClientPortEdit:
            return "dnsClientPortEdit";
        case LanControl::dnsTimeoutEdit:
            return "dnsTimeoutEdit";
        case LanControl::clientRemoteIp:
            return "clientRemoteIp";
        case LanControl::clientPortEdit:
            return "clientPortEdit";
        case LanControl::clientTimeoutEdit:
            return "clientTimeoutEdit";
        case LanControl::udpRemoteIp:
            return "udpRemoteIp";
        case LanControl::udpRemotePortEdit:
            return "udpRemotePortEdit";
        case LanControl::udpLocalPortEdit:
            return "udpLocalPortEdit";
        case LanControl::filterStartIp:
            return "filterStartIp";
        case LanControl::filterEndIp:
            return "filterEndIp";
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

// The spans view namespace-scope constexpr arrays, so they stay valid for the whole program.
std::span<const std::string_view> baudItems() {
    return kBaudItems;
}
std::span<const std::string_view> dataFormatItems() {
    return kDataFormatItems;
}
std::span<const std::string_view> flowControlItems() {
    return kFlowItems;
}

std::optional<std::string_view> acceptPasswordChange(std::string_view oldPassword,
                                                     std::string_view newPassword,
                                                     std::string_view retyped,
                                                     std::string_view loginPassword,
                                                     LanSettings& record) {
    std::optional<std::string_view> refusal;
    // The mismatch test runs first, so when both the retyped and the old password are wrong, the
    // mismatch message is returned.
    if (newPassword != retyped)
        refusal = kPasswordMismatch;
    else if (oldPassword != loginPassword)
        refusal = kOldPasswordWrong;
    if (refusal) {
        record.setFlag(LanField::BPflag, false);
        return refusal;
    }
    record.setFlag(LanField::BPflag, true);
    record.set(LanField::BP, newPassword);
    return std::nullopt;
}

// A fresh Checker per call, so its result_ starts as Valid.
CheckResult checkBeforeSave(const LanFormValues& form, LanSettings& record) {
    return Checker(form, record).run();
}
