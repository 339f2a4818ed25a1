#pragma once
// The ad-hoc connection's two documents and the steps of its "OK".
//
// "Wi-Fi-CORVANTI.ini" (an XML document despite its name) carries the PC's
// own Wi-Fi settings from an "ADHOC" switch to the later "Access Point"
// restore; "Wi-Fi-CORVANTI.xml" is the ad-hoc profile (a WLAN profile
// document) whose name is the SSID the dialog shows. Both live in the user's
// configuration directory, shared by the dialog and mgrctl; a missing one is
// written from the defaults compiled in here, so a fresh install starts with
// both. NetworkManager does the switching itself (wifi/network_manager.h).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "wifi/network_manager.h"

inline constexpr std::string_view kAdhocIniDocument = "Wi-Fi-CORVANTI.ini";
inline constexpr std::string_view kAdhocProfileDocument = "Wi-Fi-CORVANTI.xml";
inline constexpr std::string_view kAdhocDefaultSsid = "CORVANTI";
// The PC's address on a printer's ad-hoc network: the printer's first three
// octets and this last one.
inline constexpr std::string_view kAdhocHostLastOctet = "33";

inline constexpr std::string_view kMsgAdhocDocumentsMissing =
    "WIFI XML or INI file does not exist.";
inline constexpr std::string_view kMsgAdhocProfileReadFail = "WIFI XML file read fail.";
inline constexpr std::string_view kMsgAdhocIniReadFail = "WIFI INI file read fail.";
inline constexpr std::string_view kMsgAdhocCannotCreateDirectory =
    "Cannot create CORVANTI directory.";
// Followed by NetworkManager's reason when it gave one.
inline constexpr std::string_view kMsgAdhocNoWifiAdapter = "No Wi-Fi adapter found.";
inline constexpr std::string_view kMsgAdhocDocumentWriteFail = "WIFI XML or INI file write fail.";

// INIDATA: the printer's network and the PC's Wi-Fi settings from before the
// switch. Texts as stored; "0" where a setting was absent.
struct AdhocIniData {
    std::string ssidName;
    std::string ssidIp;  // the printer's address
    std::string dhcp;    // "1" when the PC's adapter used DHCP
    std::string netIp;
    std::string netMask;
    std::string netGw;
    std::string netDns1;
    std::string netDns2;
    // The connection NetworkManager had active before the switch; "Access
    // Point" activates it again. Empty when there was none.
    std::string previousConnection;
};

// XMLDATA: the ad-hoc profile's three texts.
struct AdhocProfile {
    std::string name;
    std::string ssidName;
    std::string ssidHex;  // upper-case, two digits per byte of the SSID
};

// $XDG_CONFIG_HOME/printermgr (an absolute XDG_CONFIG_HOME only), else
// ~/.config/printermgr.
std::filesystem::path adhocDocumentsDir();

// "AB" -> "4142".
std::string ssidHex(std::string_view ssid);
// The PC's address for a printer at `target`: "192.168.1.10" ->
// "192.168.1.33". Empty when `target` is not a dotted address.
std::string adhocHostAddress(std::string_view target);

// The saved settings as INIDATA keeps them. Both DNS entries hold the
// adapter's first DNS server: the dialog has always saved it that way, and
// documents written by earlier runs read back the same.
void saveAdapterSettings(AdhocIniData& ini, const WifiAdapterSettings& adapter);
// What "Access Point" brings back from INIDATA.
WifiAdapterSettings savedAdapterSettings(const AdhocIniData& ini);

enum class AdhocDocumentsStatus {
    Ok,
    Missing,            // kMsgAdhocDocumentsMissing
    ProfileUnreadable,  // kMsgAdhocProfileReadFail
    IniUnreadable,      // kMsgAdhocIniReadFail
};
std::string_view adhocDocumentsMessage(AdhocDocumentsStatus status);  // empty for Ok

struct AdhocDocuments {
    AdhocDocumentsStatus status = AdhocDocumentsStatus::Missing;
    AdhocProfile profile;
    AdhocIniData ini;
};

// Writes the default of each missing document into `dir` (created when
// missing), then reads both. Missing: a document is still absent (the
// directory or the file could not be written).
AdhocDocuments loadAdhocDocuments(const std::filesystem::path& dir);

// Writes the texts into the document in `dir`, keeping the rest of it (a
// missing or unreadable document starts from the default). False when it
// could not be written.
bool saveAdhocProfile(const std::filesystem::path& dir, const AdhocProfile& profile);
bool saveAdhocIni(const std::filesystem::path& dir, const AdhocIniData& ini);

// ---- the steps of "OK" ---------------------------------------------------------------

// The NetworkManager calls the steps make; tests put their own in.
struct AdhocNetworkCalls {
    std::function<WifiAdapterQuery()> readAdapter = readWifiAdapterSettings;
    std::function<NetworkChangeResult(const AdhocJoinRequest&)> join = joinAdhocNetwork;
    std::function<NetworkChangeResult(const WifiAdapterSettings&)> restore = restoreAccessPoint;
};

struct AdhocSwitchRequest {
    std::string ssid;
    std::string targetIp;               // dotted
    std::string hostIp;                 // dotted
    std::optional<std::string> wepKey;  // "WEP" with this key; empty: "OPEN"
};

enum class AdhocStepResult {
    Ok,
    CannotCreateDirectory,  // kMsgAdhocCannotCreateDirectory
    NoWifiAdapter,          // kMsgAdhocNoWifiAdapter and the reason
    DocumentWriteFailed,    // kMsgAdhocDocumentWriteFail
    NetworkFailed,          // NetworkManager's own failure text
};

struct AdhocStepOutcome {
    AdhocStepResult result = AdhocStepResult::Ok;
    std::string message;  // what to show for a failure
};

// "ADHOC": saves the adapter's settings into INIDATA, writes both documents
// with the SSID and the printer's address, and joins the printer's network
// with the host address. The ping that follows is the caller's. An adapter
// still on the printer's network from an earlier "ADHOC" leaves the saved
// settings as they are: they are still the way back.
AdhocStepOutcome switchToAdhoc(const std::filesystem::path& dir, const AdhocSwitchRequest& request,
                               const AdhocNetworkCalls& network = {});

// "Access Point": writes the SSID and the printer's address (when given) into
// the documents beside the saved settings, then brings the adapter back to
// what INIDATA saved.
AdhocStepOutcome switchToAccessPoint(const std::filesystem::path& dir,
                                     const std::optional<AdhocSwitchRequest>& request,
                                     const AdhocNetworkCalls& network = {});
