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
    Edit_devName,
    Edit_dpLen,
    Edit_dpTmout,
    Edit_dpStr0,
    Edit_dpStr1,
    ipAddress,
    subnetMask,
    Edit_listenPort,
    Edit_connTmout,
    primaryDns,
    Edit_tcpcHost,
    Edit_clientPortDNS,
    Edit_connTmoutDNS,
    tcpcRemoteIp,
    Edit_clientPort,
    Edit_connTmoutC,
    udpRemoteIp,
    Edit_udpRport,
    Edit_udpLport,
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
    std::string devName;      // Edit_devName
    std::string listenPort1;  // Edit_listenPort1 (Basic Settings)

    std::string sBaud, sDataFormat, sFlowCtrl, sSI;  // CmbBox_sBaud ... CmbBox_sSI

    bool dpLen = false;  // CkBox_dpLen + Edit_dpLen
    std::string dpLenText;
    bool dpTmout = false;  // CkBox_dpTmout + Edit_dpTmout
    std::string dpTmoutText;
    bool dpStr = false;  // CkBox_dpStr + Edit_dpStr0, Edit_dpStr1
    std::string dpStr0, dpStr1;

    bool dhcp = false;       // CmbBox_ipcfg at "DHCP"
    bool usingPing = false;  // CheckBox1
    std::uint32_t ipAddress = 0, subnetMask = 0, gateway = 0;
    int windowSizeIndex = -1;  // CmbBox_ws

    std::string opMode;  // CmbBox_opmode: kModeTcpServer, kModeTcpClient, kModeUdp or empty

    // Panel_tcps
    std::string listenPort;  // Edit_listenPort
    bool tmout = false;      // ChkBox_tmout + Edit_connTmout
    std::string connTmout;

    // Panel_tcpc
    std::uint32_t tcpcRemoteIp = 0;
    std::string clientPort;       // Edit_clientPort
    bool connAtSerialIn = false;  // CmbBox_connAt at "Serial data in"
    bool tmoutC = false;          // ChkBox_tmoutC + Edit_connTmoutC
    std::string connTmoutC;

    // Panel_tcpcDNS and GrpBox_DNS
    bool dnsEnabled = false;  // ChkBox_DNSen
    std::uint32_t primaryDns = 0, secondaryDns = 0;
    std::string tcpcHost;            // Edit_tcpcHost
    std::string ipReport;            // Edit_ipReport (read-only, the resolved CI)
    std::string clientPortDNS;       // Edit_clientPortDNS
    bool connAtSerialInDNS = false;  // CmbBox_connAtDNS
    bool tmoutDNS = false;           // ChkBox_tmoutDNS + Edit_connTmoutDNS
    std::string connTmoutDNS;

    // Panel_udp
    std::uint32_t udpRemoteIp = 0;
    std::string udpRport, udpLport;  // Edit_udpRport, Edit_udpLport

    bool ipFilter = false;  // ChkBox_IPFen
    std::uint32_t filterStart = 0, filterEnd = 0;

    bool operator==(const LanFormValues&) const = default;
};

// The fixed items of the serial lists CmbBox_sBaud, CmbBox_sDataFormat and
// CmbBox_sFlowCtrl; a record value outside them selects nothing.
std::span<const std::string_view> baudItems();
std::span<const std::string_view> dataFormatItems();
std::span<const std::string_view> flowControlItems();

// The list items the module offers: CmbBox_sSI from SP, CmbBox_opmode from OP.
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
