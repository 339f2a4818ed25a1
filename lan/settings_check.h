#pragma once
// The configuration window's "Save to Module" validation without the window:
// the controls' values go in as a LanFormValues, the record comes out updated
// field by field, and the first failing check ends it with its message and the
// control to focus. The window fills LanFormValues from its controls; mgrctl
// fills it from the record it read (lanFormFromRecord, what the window shows
// on opening) after applying the user's --set values to that record.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lan/lan_settings.h"

// ---- addresses in the controls -------------------------------------------

// The address controls' view of a module's text: anything that is not an
// address (net/ipv4_text.h) shows as all ones, 255.255.255.255.
inline constexpr std::uint32_t kUnreadableAddress = 0xFFFFFFFFu;
std::uint32_t controlAddress(std::string_view text);

// A control's address as the module's text; `valid` is false when any octet
// is 255, which no module accepts as its own or a peer's address.
struct ModuleAddressText {
    std::string text;
    bool valid;
};
ModuleAddressText moduleAddressText(std::uint32_t address);

// ---- the window's controls ------------------------------------------------

inline constexpr std::string_view kModeTcpServer = "TCP Server";
inline constexpr std::string_view kModeTcpClient = "TCP Client";
inline constexpr std::string_view kModeUdp = "UDP";

// The controls a failed check points at. Address controls have no object name
// of their own and are named by role.
enum class LanControl {
    none,
    deviceNameEdit,
    packingLengthEdit,
    packingTimeoutEdit,
    firstDelimiterEdit,
    secondDelimiterEdit,
    ipAddress,
    subnetMask,
    serverListenPortEdit,
    serverTimeoutEdit,
    primaryDns,
    remoteHostEdit,
    dnsClientPortEdit,
    dnsTimeoutEdit,
    clientRemoteIp,
    clientPortEdit,
    clientTimeoutEdit,
    udpRemoteIp,
    udpRemotePortEdit,
    udpLocalPortEdit,
    filterStartIp,
    filterEndIp,
};

// The object name of the control a check points at (the address controls carry
// their role as object name); empty for LanControl::none.
std::string_view lanControlName(LanControl c);

// What the window's editable controls hold. Texts are the edit fields' texts
// or the selected list item's text (empty when nothing is selected);
// addresses are the address controls' values, a blank control being 0.
struct LanFormValues {
    std::string devName;      // deviceNameEdit
    std::string listenPort1;  // tcpListenPortEdit (Basic Settings)

    std::string sBaud, sDataFormat, sFlowCtrl, sSI;  // baudRateCombo ... serialInterfaceCombo

    bool dpLen = false;  // packingLengthCheck + packingLengthEdit
    std::string dpLenText;
    bool dpTmout = false;  // packingTimeoutCheck + packingTimeoutEdit
    std::string dpTmoutText;
    bool dpStr = false;  // delimiterCheck + firstDelimiterEdit, secondDelimiterEdit
    std::string dpStr0, dpStr1;

    bool dhcp = false;       // ipModeCombo at "DHCP"
    bool usingPing = false;  // pingCheck
    std::uint32_t ipAddress = 0, subnetMask = 0, gateway = 0;
    int windowSizeIndex = -1;  // windowSizeCombo

    std::string opMode;  // operationModeCombo: kModeTcpServer, kModeTcpClient, kModeUdp or empty

    // tcpServerPanel
    std::string listenPort;  // serverListenPortEdit
    bool tmout = false;      // serverTimeoutCheck + serverTimeoutEdit
    std::string connTmout;

    // tcpClientPanel
    std::uint32_t clientRemoteIp = 0;
    std::string clientPort;       // clientPortEdit
    bool connAtSerialIn = false;  // connectAtCombo at "Serial data in"
    bool tmoutC = false;          // clientTimeoutCheck + clientTimeoutEdit
    std::string connTmoutC;

    // tcpClientDnsPanel and dnsGroup
    bool dnsEnabled = false;  // dnsEnableCheck
    std::uint32_t primaryDns = 0, secondaryDns = 0;
    std::string tcpcHost;            // remoteHostEdit
    std::string ipReport;            // remoteHostIpEdit (read-only, the resolved CI)
    std::string clientPortDNS;       // dnsClientPortEdit
    bool connAtSerialInDNS = false;  // dnsConnectAtCombo
    bool tmoutDNS = false;           // dnsTimeoutCheck + dnsTimeoutEdit
    std::string connTmoutDNS;

    // udpPanel
    std::uint32_t udpRemoteIp = 0;
    std::string udpRport, udpLport;  // udpRemotePortEdit, udpLocalPortEdit

    bool ipFilter = false;  // ipFilterCheck
    std::uint32_t filterStart = 0, filterEnd = 0;

    bool operator==(const LanFormValues&) const = default;
};

// The fixed items of the serial lists baudRateCombo, dataFormatCombo and
// flowControlCombo; a record value outside them selects nothing.
std::span<const std::string_view> baudItems();
std::span<const std::string_view> dataFormatItems();
std::span<const std::string_view> flowControlItems();

// The list items the module offers: serialInterfaceCombo from SP, operationModeCombo from OP.
std::vector<std::string_view> serialInterfaceItems(const LanSettings& s);
std::vector<std::string_view> opModeItems(const LanSettings& s);

// What the window shows when it opens on a record. A TCP window size that is
// not a number is a conversion error: the result is -1 with the text in
// `conversionError` and the values after it are not filled, as in the window.
int lanFormFromRecord(const LanSettings& s, LanFormValues& form, std::string& conversionError);

// ---- checkBeforeSave ------------------------------------------------------

inline constexpr std::string_view kCheckCaption = "Error";
// The message-list line for a conversion error.
inline constexpr std::string_view kCheckBeforeSaveName = "checkBeforeSave";

inline constexpr std::string_view kDeviceNameBlank = "device name can't be blank";
inline constexpr std::string_view kDpLenBlank = "data packing length can't be blank";
inline constexpr std::string_view kDpLenInvalid = "invalid data packing length";
inline constexpr std::string_view kDpTmoutBlank = "data packing timeout can't be blank";
inline constexpr std::string_view kDpTmoutInvalid = "invalid data packing timeout";
inline constexpr std::string_view kDelimiterBlank = "delimiter can't be blank";
inline constexpr std::string_view kIpInvalid = "invalid IP address";
inline constexpr std::string_view kNetmaskInvalid = "invalid netmask address";
inline constexpr std::string_view kListenPortBlank = "Listen port can't be blank";
inline constexpr std::string_view kTimeoutBlank = "Timeout can't be blank";
inline constexpr std::string_view kTimeoutInvalid = "invalid Timeout";
inline constexpr std::string_view kPrimaryDnsInvalid = "invalid Primary DNS";
inline constexpr std::string_view kRemoteHostBlank = "Remote host can't be blank";
inline constexpr std::string_view kRemotePortInvalid = "invalid remote Port";
inline constexpr std::string_view kRemoteIpInvalid = "invalid remote IP";
inline constexpr std::string_view kLocalPortInvalid = "invalid local Port";
inline constexpr std::string_view kStartIpInvalid = "invalid start IP";
inline constexpr std::string_view kEndIpInvalid = "invalid end IP";

enum class CheckOutcome {
    Valid,            // the record holds the form's values
    Refused,          // box "Error" with `message`, focus `control`
    ConversionError,  // kCheckBeforeSaveName to the message list, `message` shown as the exception
};

struct CheckResult {
    int code = 0;  // 0 valid, -1 otherwise
    CheckOutcome outcome = CheckOutcome::Valid;
    std::string message;
    LanControl control = LanControl::none;
};

// Writes the form into `record` step by step and stops at the first failure;
// fields written before it keep their new values. The record's LWflag and
// CEflag decide whether the window size and the DNS settings take part.
CheckResult checkBeforeSave(const LanFormValues& form, LanSettings& record);

// ---- password change -------------------------------------------------------

inline constexpr std::string_view kPasswordMismatch =
    "Confirm password isn't match for new password";
inline constexpr std::string_view kOldPasswordWrong = "old password wrong";
inline constexpr std::string_view kNewPasswordAccepted = "new password accepted";

// "Accept" on the Access Control page. The change only prepares the record:
// the next save sends `BP` when the BP flag is set. A refusal clears the flag,
// so an earlier acceptance is dropped too. Comparisons are exact and
// case-sensitive; `loginPassword` is the one the window was opened with (empty
// for a module without password). Returns the refusal's message, or nullopt
// when the new password was taken.
std::optional<std::string_view> acceptPasswordChange(std::string_view oldPassword,
                                                     std::string_view newPassword,
                                                     std::string_view retyped,
                                                     std::string_view loginPassword,
                                                     LanSettings& record);
