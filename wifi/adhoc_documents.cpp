/*
 * Keeps the two ad-hoc documents as XML through pugixml. Loading writes the compiled-in default
 * for any missing file. Saving edits only the known elements of the stored document, or of the
 * default when it is unreadable, and keeps everything else. The switch steps build on this:
 * switchToAdhoc records the adapter's current settings in INIDATA before joining the printer
 * network, and switchToAccessPoint reads them back to restore the adapter. All network work goes
 * through the AdhocNetworkCalls functions.
 */
#include "wifi/adhoc_documents.h"

#include <cstdlib>
#include <pugixml.hpp>
#include <system_error>

#include "net/ipv4_text.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kConfigDirName = "printermgr";

// The INI document's elements, in the order they are written.
constexpr const char* kSsidName = "SSIDNAME";
constexpr const char* kSsidIp = "SSIDIP";
constexpr const char* kDhcp = "DHCP";
constexpr const char* kNetIp = "NETIP";
constexpr const char* kNetMask = "NETMASK";
constexpr const char* kNetGw = "NETGW";
constexpr const char* kNetDns1 = "NETDNS1";
constexpr const char* kNetDns2 = "NETDNS2";
constexpr const char* kPreviousConnection = "PREVCONNECTION";

// orAbsent stores this in place of any empty setting, and saveAdapterSettings treats a first DNS
// of "0" as no server.
constexpr const char* kAbsent = "0";

// What a fresh install starts with: the adapter on DHCP, no printer address
// yet (the user types it in), the profile for the printers' factory SSID.
constexpr std::string_view kDefaultIni = R"(<?xml version="1.0" encoding="UTF-8"?>
<WIFI>
  <NETWORK>
    <SSIDNAME>CORVANTI</SSIDNAME>
    <SSIDIP></SSIDIP>
    <DHCP>1</DHCP>
    <NETIP>0</NETIP>
    <NETMASK>0</NETMASK>
    <NETGW>0</NETGW>
    <NETDNS1>0</NETDNS1>
    <NETDNS2>0</NETDNS2>
    <PREVCONNECTION></PREVCONNECTION>
  </NETWORK>
</WIFI>
)";

// saveAdhocProfile replaces only name, SSID name and hex; the connection type and the open,
// unencrypted security stay as written here.
constexpr std::string_view kDefaultProfile = R"(<?xml version="1.0" encoding="UTF-8"?>
<WLANProfile xmlns="http://www.microsoft.com/networking/WLAN/profile/v1">
  <name>CORVANTI</name>
  <SSIDConfig>
    <SSID>
      <hex>434F5256414E5449</hex>
      <name>CORVANTI</name>
    </SSID>
  </SSIDConfig>
  <connectionType>IBSS</connectionType>
  <connectionMode>manual</connectionMode>
  <MSM>
    <security>
      <authEncryption>
        <authentication>open</authentication>
        <encryption>none</encryption>
        <useOneX>false</useOneX>
      </authEncryption>
    </security>
  </MSM>
</WLANProfile>
)";

fs::path iniPath(const fs::path& dir) {
    return dir / kAdhocIniDocument;
}
fs::path profilePath(const fs::path& dir) {
    return dir / kAdhocProfileDocument;
}

// The error_code overload makes a path that cannot be examined count as no file instead of
// throwing.
bool isFile(const fs::path& file) {
    std::error_code ec;
    return fs::is_regular_file(file, ec);
}

// Success is judged by is_directory afterwards, because create_directories reports false for a
// directory that already exists.
bool ensureDir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    return fs::is_directory(dir, ec);
}

bool parseInto(pugi::xml_document& doc, std::string_view text) {
    return static_cast<bool>(doc.load_buffer(text.data(), text.size()));
}

// The document as stored, or the default when it is missing or unreadable.
void loadOrDefault(pugi::xml_document& doc, const fs::path& file, std::string_view fallback) {
    // A root with no child counts as unreadable too, so a parse failure and an emptied document
    // both fall back.
    if (isFile(file) && doc.load_file(file.c_str()) && doc.document_element().first_child()) return;
    // Discards whatever the load left, so the fallback's root becomes the document element.
    doc.reset();
    parseInto(doc, fallback);
}

bool save(const pugi::xml_document& doc, const fs::path& file) {
    // Two-space indent and UTF-8 output.
    return doc.save_file(file.c_str(), "  ", pugi::format_default, pugi::encoding_utf8);
}

// The child element `name` of `parent`, appended when missing.
pugi::xml_node need(pugi::xml_node parent, const char* name) {
    pugi::xml_node n = parent.child(name);
    return n ? n : parent.append_child(name);
}

void setText(pugi::xml_node parent, const char* name, const std::string& text) {
    need(parent, name).text().set(text.c_str());
}

// The root's first child element: where INIDATA's elements live.
pugi::xml_node iniSettings(const pugi::xml_document& doc) {
    // Skips leading comments or text nodes and takes the first element, whatever its name, not
    // only NETWORK.
    for (pugi::xml_node n = doc.document_element().first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element) return n;
    // A null node when the root has no element child; saveAdhocIni then appends NETWORK.
    return {};
}

// Round-trips the compiled-in text through pugixml, so a default file gets the same layout that
// save gives later documents.
bool writeDefault(const fs::path& file, std::string_view text) {
    pugi::xml_document doc;
    return parseInto(doc, text) && save(doc, file);
}

// Empty becomes "0"; any other text, "0" included, passes through unchanged.
std::string orAbsent(const std::string& text) {
    return text.empty() ? kAbsent : text;
}

}  // namespace

fs::path adhocDocumentsDir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty XDG_CONFIG_HOME is ignored: only a value starting with '/' is used.
    if (xdg && xdg[0] == '/') return fs::path(xdg) / kConfigDirName;
    const char* home = std::getenv("HOME");
    // Without a usable HOME the path is relative, .config/printermgr under the working directory.
    return fs::path(home && home[0] != '\0' ? home : ".") / ".config" / kConfigDirName;
}

std::string ssidHex(std::string_view ssid) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(ssid.size() * 2);
    for (const char c : ssid) {
        // The unsigned cast keeps bytes above 0x7F inside kDigits' range: 0xE9 gives "E9", high
        // nibble first.
        const auto byte = static_cast<unsigned char>(c);
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0F]);
    }
    return hex;
}

std::string adhocHostAddress(std::string_view target) {
    if (!parseIpv4(target)) return {};
    const std::string_view net = target.substr(0, target.rfind('.') + 1);
    return std::string(net) + std::string(kAdhocHostLastOctet);
}

void saveAdapterSettings(AdhocIniData& ini, const WifiAdapterSettings& adapter) {
    // Stored as "1" or "0"; savedAdapterSettings reads only an exact "1" as DHCP.
    ini.dhcp = adapter.dhcp ? "1" : "0";
    ini.netIp = orAbsent(adapter.address);
    ini.netMask = orAbsent(adapter.netmask);
    ini.netGw = orAbsent(adapter.gateway);
    // Both DNS entries start absent and take the first server only when it names one.
    ini.netDns1 = kAbsent;
    ini.netDns2 = kAbsent;
    if (!adapter.dns1.empty() && adapter.dns1 != kAbsent) {
        ini.netDns1 = adapter.dns1;
        ini.netDns2 = adapter.dns1;
    }
    // Stored as is, so an empty UUID stays empty rather than becoming "0".
    ini.previousConnection = adapter.activeConnectionUuid;
}

WifiAdapterSettings savedAdapterSettings(const AdhocIniData& ini) {
    WifiAdapterSettings s;
    // Any other text, empty included, reads as no DHCP.
    s.dhcp = ini.dhcp == "1";
    // Empty texts come back as "0", so the restore gets the marker rather than an empty address,
    // mask, gateway or DNS.
    s.address = orAbsent(ini.netIp);
    s.netmask = orAbsent(ini.netMask);
    s.gateway = orAbsent(ini.netGw);
    s.dns1 = orAbsent(ini.netDns1);
    s.dns2 = orAbsent(ini.netDns2);
    s.activeConnectionUuid = ini.previousConnection;
    return s;
}

std::string_view adhocDocumentsMessage(AdhocDocumentsStatus status) {
    switch (status) {
        case AdhocDocumentsStatus::Ok:
            return {};
        case AdhocDocumentsStatus::Missing:
            return kMsgAdhocDocumentsMissing;
        case AdhocDocumentsStatus::ProfileUnreadable:
            return kMsgAdhocProfileReadFail;
        case AdhocDocumentsStatus::IniUnreadable:
            return kMsgAdhocIniReadFail;
    }
    // Reached only for a value outside the enumerators.
    return {};
}

AdhocDocuments loadAdhocDocuments(const fs::path& dir) {
    AdhocDocuments out;
    if (ensureDir(dir)) {
        // Defaults are written only for an absent file; an existing but broken one is left for the
        // reads below to report. writeDefault's result is ignored because the isFile test below
        // decides.
        if (!isFile(profilePath(dir))) writeDefault(profilePath(dir), kDefaultProfile);
        if (!isFile(iniPath(dir))) writeDefault(iniPath(dir), kDefaultIni);
    }
    if (!isFile(profilePath(dir)) || !isFile(iniPath(dir))) {
        out.status = AdhocDocumentsStatus::Missing;
        return out;
    }

    // A document that does not parse has no children either.
    pugi::xml_document profile;
    profile.load_file(profilePath(dir).c_str());
    const pugi::xml_node root = profile.document_element();
    // The profile is checked first, so a broken profile is the one reported even when the INI is
    // broken too.
    if (!root.first_child()) {
        out.status = AdhocDocumentsStatus::ProfileUnreadable;
        return out;
    }
    // Missing elements read as empty strings; only a childless root counts as unreadable.
    const pugi::xml_node ssid = root.child("SSIDConfig").child("SSID");
    out.profile.name = root.child("name").text().get();
    out.profile.ssidName = ssid.child("name").text().get();
    out.profile.ssidHex = ssid.child("hex").text().get();

    pugi::xml_document ini;
    ini.load_file(iniPath(dir).c_str());
    if (!ini.document_element().first_child()) {
        out.status = AdhocDocumentsStatus::IniUnreadable;
        return out;
    }
    // If the root has children but none of them is an element, s is null, every INIDATA field
    // reads empty, and the status is still Ok.
    const pugi::xml_node s = iniSettings(ini);
    AdhocIniData& d = out.ini;
    d.ssidName = s.child(kSsidName).text().get();
    d.ssidIp = s.child(kSsidIp).text().get();
    d.dhcp = s.child(kDhcp).text().get();
    d.netIp = s.child(kNetIp).text().get();
    d.netMask = s.child(kNetMask).text().get();
    d.netGw = s.child(kNetGw).text().get();
    d.netDns1 = s.child(kNetDns1).text().get();
    d.netDns2 = s.child(kNetDns2).text().get();
    d.previousConnection = s.child(kPreviousConnection).text().get();
    out.status = AdhocDocumentsStatus::Ok;
    return out;
}

bool saveAdhocProfile(const fs::path& dir, const AdhocProfile& profile) {
    pugi::xml_document doc;
    // Starting from the stored profile keeps its other elements, such as the security block, as
    // they were.
    loadOrDefault(doc, profilePath(dir), kDefaultProfile);
    pugi::xml_node root = doc.document_element();
    setText(root, "name", profile.name);
    // need creates SSIDConfig and SSID when the stored profile lacks them.
    pugi::xml_node ssid = need(need(root, "SSIDConfig"), "SSID");
    setText(ssid, "name", profile.ssidName);
    setText(ssid, "hex", profile.ssidHex);
    return save(doc, profilePath(dir));
}

bool saveAdhocIni(const fs::path& dir, const AdhocIniData& ini) {
    pugi::xml_document doc;
    loadOrDefault(doc, iniPath(dir), kDefaultIni);
    pugi::xml_node s = iniSettings(doc);
    if (!s) s = doc.document_element().append_child("NETWORK");
    // Missing elements are appended in this call order; existing ones keep their place.
    setText(s, kSsidName, ini.ssidName);
    setText(s, kSsidIp, ini.ssidIp);
    setText(s, kDhcp, ini.dhcp);
    setText(s, kNetIp, ini.netIp);
    setText(s, kNetMask, ini.netMask);
    setText(s, kNetGw, ini.netGw);
    setText(s, kNetDns1, ini.netDns1);
    setText(s, kNetDns2, ini.netDns2);
    setText(s, kPreviousConnection, ini.previousConnection);
    return save(doc, iniPath(dir));
}

namespace {

AdhocStepOutcome failed(AdhocStepResult result, std::string_view message) {
    return {result, std::string(message)};
}

// The profile and INIDATA with the SSID and the printer's address.
AdhocStepOutcome writeDocuments(const fs::path& dir, const AdhocSwitchRequest& request,
                                AdhocIniData ini) {
    // The profile's name and SSID name are both the requested SSID.
    const AdhocProfile profile{request.ssid, request.ssid, ssidHex(request.ssid)};
    // ini is a copy: only the SSID and printer address change, and the saved adapter settings pass
    // through.
    ini.ssidName = request.ssid;
    ini.ssidIp = request.targetIp;
    // The profile is written first. If it fails, the INI is not touched, but an INI failure leaves
    // the new profile in place.
    if (!saveAdhocProfile(dir, profile) || !saveAdhocIni(dir, ini))
        return failed(AdhocStepResult::DocumentWriteFailed, kMsgAdhocDocumentWriteFail);
    return {};
}

// INIDATA as the document holds it; the defaults when it cannot be read.
AdhocIniData storedIni(const fs::path& dir) {
    // This read also writes a default for any missing document.
    AdhocDocuments docs = loadAdhocDocuments(dir);
    if (docs.status == AdhocDocumentsStatus::Ok) return docs.ini;
    // Same adapter values as the default INI: DHCP on and "0" for each address. The SSID, printer
    // address and previous connection stay empty.
    AdhocIniData d;
    d.dhcp = "1";
    d.netIp = d.netMask = d.netGw = d.netDns1 = d.netDns2 = kAbsent;
    return d;
}

}  // namespace

AdhocStepOutcome switchToAdhoc(const fs::path& dir, const AdhocSwitchRequest& request,
                               const AdhocNetworkCalls& network) {
    // Checked first, so no adapter query or document write happens without the directory.
    if (!ensureDir(dir))
        return failed(AdhocStepResult::CannotCreateDirectory, kMsgAdhocCannotCreateDirectory);
    const WifiAdapterQuery adapter = network.readAdapter();
    if (!adapter.settings) {
        std::string message(kMsgAdhocNoWifiAdapter);
        // Example: "No Wi-Fi adapter found. (reason)" when NetworkManager gave a reason.
        if (!adapter.failure.empty()) message += " (" + adapter.failure + ")";
        return failed(AdhocStepResult::NoWifiAdapter, message);
    }

    AdhocIniData ini = storedIni(dir);
    // NetworkManager names no earlier connection while ours is up, and the
    // adapter then has the host address of the last switch.
    const WifiAdapterSettings& now = *adapter.settings;
    const bool onPrinterNetwork = now.activeConnectionUuid.empty() && !ini.ssidIp.empty() &&
                                  now.address == adhocHostAddress(ini.ssidIp);
    if (!onPrinterNetwork) saveAdapterSettings(ini, now);
    // Documents are written before joining, so a failed join still leaves them holding the new
    // SSID and printer address.
    if (AdhocStepOutcome w = writeDocuments(dir, request, ini); w.result != AdhocStepResult::Ok)
        return w;

    // The host address is taken from the request as given; adhocHostAddress is not applied here.
    const NetworkChangeResult joined = network.join({request.ssid, request.hostIp, request.wepKey});
    if (!joined.ok) return failed(AdhocStepResult::NetworkFailed, joined.failure);
    return {};
}

AdhocStepOutcome switchToAccessPoint(const fs::path& dir,
                                     const std::optional<AdhocSwitchRequest>& request,
                                     const AdhocNetworkCalls& network) {
    // Read before any write. writeDocuments changes only the SSID and printer address, so the
    // adapter settings restored below are the same either way.
    const AdhocIniData ini = storedIni(dir);
    if (request) {
        if (AdhocStepOutcome w = writeDocuments(dir, *request, ini);
            w.result != AdhocStepResult::Ok)
            return w;
    }
    // When INIDATA could not be read, this restores storedIni's defaults: DHCP with no previous
    // connection.
    const NetworkChangeResult restored = network.restore(savedAdapterSettings(ini));
    if (!restored.ok) return failed(AdhocStepResult::NetworkFailed, restored.failure);
    return {};
}
