/*
 * Turns a JSON fleet description into FleetGroups, one for each network namespace named in the
 * entries. Each entry under "devices" becomes a SimulatedDevice of kind lan or wifi with its
 * discovery and write faults, plus a printer entry, plus for lan a LanModuleSetup carrying the
 * command store, the serial loader and the web image. Optional members fall back to defaults
 * through json::value, and unknown names or wrongly typed members throw std::runtime_error, which
 * parseFleet wraps with the offending entry's JSON text. loadFleet is readFleetFile followed by
 * parseFleet.
 */
#include "devsim/fleet.h"

#include "devsim/printer_config.h"
#include "net/hex_text.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace devsim {

namespace {

using nlohmann::json;

Generation generationFromName(const std::string& name) {
    if (name == "version+framed") return Generation::VersionAndFramed;
    if (name == "framed") return Generation::FramedOnly;
    if (name == "old") return Generation::BareOld;
    throw std::runtime_error("unknown generation \"" + name + "\"");
}

std::array<std::uint8_t, 6> macFromText(const std::string& text) {
    std::array<std::uint8_t, 6> mac{};
    unsigned v[6];
    // With five colons, 17 characters leave exactly 12 for six fields of at most two digits, so
    // every field must have two.
    if (text.size() != 17 || std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &v[0], &v[1],
                                         &v[2], &v[3], &v[4], &v[5]) != 6)
        throw std::runtime_error("bad MAC \"" + text + "\"");
    for (int i = 0; i < 6; ++i) mac[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v[i]);
    return mac;
}

ModuleRecord recordFromHex(const std::string& hex) {
    const std::vector<std::uint8_t> bytes = bytesFromHex(hex);
    ModuleRecord r{};
    // The hex text may hold whitespace (bytesFromHex skips it) but must decode to exactly one
    // record's bytes.
    if (bytes.size() != r.size()) throw std::runtime_error("recordHex must hold 512 hex digits");
    std::copy(bytes.begin(), bytes.end(), r.begin());
    return r;
}

Faults faultsFrom(const json& j) {
    Faults f;
    // Anything other than an object, and each missing member, gives the defaults: answering, no
    // delay, one copy, no truncation (-1), no garbage.
    if (!j.is_object()) return f;
    f.silent = j.value("silent", false);
    f.delay = std::chrono::milliseconds(j.value("delayMs", 0));
    f.copies = j.value("copies", 1);
    f.truncateTo = j.value("truncateTo", -1);
    f.garbage = j.value("garbage", false);
    return f;
}

std::uint8_t statusByte(const json& j) {
    const unsigned long v =
        j.is_string() ? std::stoul(j.get<std::string>(), nullptr, 0) : j.get<unsigned long>();
    // "0x1FF" reads as 511 and is refused here rather than cut to one byte.
    if (v > 0xFF) throw std::runtime_error("write status " + j.dump() + " is not one byte");
    return static_cast<std::uint8_t>(v);
}

WriteFaults writeFaultsFrom(const json& j) {
    WriteFaults f;
    if (!j.is_object()) return f;
    // Without "status" the default status of WriteFaults stays.
    if (j.contains("status")) f.status = statusByte(j.at("status"));
    using R = WriteFaults::Reply;
    static const std::map<std::string, R> replies = {
        {"status", R::Status}, {"none", R::None}, {"short", R::Short}, {"long", R::Long}};
    // The reply defaults to "status"; any name not in the table throws.
    const auto reply = replies.find(j.value("reply", "status"));
    if (reply == replies.end()) throw std::runtime_error("unknown write reply " + j.dump());
    f.reply = reply->second;
    f.delay = std::chrono::milliseconds(j.value("delayMs", 0));
    return f;
}

ReplyFault::Kind replyFaultKind(const std::string& name) {
    using K = ReplyFault::Kind;
    static const std::map<std::string, K> kinds = {
        {"none", K::None},           {"delay", K::Delay},   {"silent", K::Silent},
        {"noPercent", K::NoPercent}, {"noCrLf", K::NoCrLf}, {"wrongCode", K::WrongCode},
        {"late", K::Late},           {"close", K::Close}};
    const auto it = kinds.find(name);
    if (it == kinds.end()) throw std::runtime_error("unknown reply fault \"" + name + "\"");
    return it->second;
}

LanFaults lanFaultsFrom(const json& j) {
    LanFaults f;
    if (!j.is_object()) return f;
    f.refuseLogin = j.value("refuseLogin", false);
    f.closeAfterLogin = j.value("closeAfterLogin", false);
    f.closeAtCommand = j.value("closeAtCommand", 0);
    const json replies = j.value("replies", json::object());
    // Each key of "replies" is a command code, with kind "none", no delay, the default code and
    // times -1 for members that are not given.
    for (auto& [code, r] : replies.items()) {
        ReplyFault rf;
        rf.kind = replyFaultKind(r.value("kind", "none"));
        rf.delay = std::chrono::milliseconds(r.value("delayMs", 0));
        rf.code = r.value("code", rf.code);
        rf.times = r.value("times", -1);
        f.byCode[code] = rf;
    }
    return f;
}

SerialLoaderFaults serialLoaderFaultsFrom(const json& j) {
    SerialLoaderFaults f;
    if (!j.is_object()) return f;
    f.nakEveryBlock = j.value("nakEveryBlock", false);
    f.startWithC = j.value("startWithC", false);
    f.noMenu = j.value("noMenu", false);
    f.menuWithoutUpdate = j.value("menuWithoutUpdate", false);
    f.dropAckOfBlock = j.value("dropAckOfBlock", 0);
    f.answerDelay = std::chrono::milliseconds(j.value("answerDelayMs", 0));
    return f;
}

void serialLoaderFrom(const json& j, LanModuleSetup& m) {
    const json loader = j.value("serialLoader", json());
    // false turns the loader off. A missing member turns it on only when "loaderFaults" is given;
    // true or an object turns it on with defaults, overridden by the object's members.
    if (loader.is_boolean() && !loader.get<bool>()) {
        m.noSerialLoader = true;
        return;
    }
    if (loader.is_null() && !j.contains("loaderFaults")) return;
    if (!loader.is_null() && !loader.is_boolean() && !loader.is_object())
        throw std::runtime_error("serialLoader must be true, false or an object");
    SerialLoaderSetup setup;
    if (loader.is_object()) {
        // An empty root is stored when the object has none.
        m.serialLoaderRoot = loader.value("root", "");
        setup.nodeName = loader.value("node", setup.nodeName);
        setup.index = loader.value("index", setup.index);
        auto& t = setup.timing;
        t.menuDelay = std::chrono::milliseconds(loader.value("menuDelayMs", t.menuDelay.count()));
        t.startInterval =
            std::chrono::milliseconds(loader.value("startIntervalMs", t.startInterval.count()));
        t.blockTimeout =
            std::chrono::milliseconds(loader.value("blockTimeoutMs", t.blockTimeout.count()));
    }
    setup.faults = serialLoaderFaultsFrom(j.value("loaderFaults", json::object()));
    m.serialLoader = setup;
}

void webImageFrom(const json& j, LanModuleSetup& m) {
    const json web = j.value("webImage", json());
    // A wrong type throws before false is looked at.
    if (!web.is_null() && !web.is_boolean() && !web.is_object())
        throw std::runtime_error("webImage must be true, false or an object");
    if (web.is_boolean() && !web.get<bool>()) return;
    const auto bi = m.store.find("BI");
    // With no webImage member, the web image is set up only when the store's "BI" code holds "WE".
    if (web.is_null() && (bi == m.store.end() || bi->second != "WE")) return;
    WebImageSetup setup;
    if (web.is_object())
        setup.idleTimeout = std::chrono::milliseconds(
            web.value("idleTimeoutMs", static_cast<long>(setup.idleTimeout.count())));
    const json f = j.value("webFaults", json::object());
    // A webFaults member that is not an object leaves every fault off.
    if (f.is_object()) {
        setup.faults.optionAck = f.value("optionAck", false);
        setup.faults.ackPreviousAtBlock = f.value("ackPreviousAtBlock", 0);
        setup.faults.dropAckOfBlock = f.value("dropAckOfBlock", 0);
        setup.faults.silent = f.value("silent", false);
    }
    m.webImage = setup;
}

LanModuleSetup lanModuleFrom(const json& j, in_addr_t address, const LanIdentity& id,
                             std::string password) {
    LanModuleSetup m;
    m.address = address;
    m.password = std::move(password);
    // The store starts from the defaults for this address, MAC and name; "settings" then overrides
    // or adds codes, and "missing" removes them afterwards, so a code listed in both ends up
    // absent.
    m.store = defaultLanStore(address, formatMac(id.mac), id.name);
    const json settings = j.value("settings", json::object());
    // Every setting value must be a JSON string, or get throws.
    for (auto& [code, v] : settings.items()) m.store[code] = v.get<std::string>();
    const json missing = j.value("missing", json::array());
    for (const json& code : missing) m.store.erase(code.get<std::string>());
    m.faults = lanFaultsFrom(j.value("commandFaults", json::object()));
    serialLoaderFrom(j, m);
    webImageFrom(j, m);
    return m;
}

SimulatedDevice deviceFrom(const json& j, std::vector<LanModuleSetup>& lanModules) {
    // "address" is required; "kind" defaults to "wifi".
    const in_addr_t address = parseAddress(j.at("address").get<std::string>());
    const std::string kind = j.value("kind", "wifi");
    SimulatedDevice d;
    if (kind == "lan") {
        LanIdentity id;
        id.mac = macFromText(j.at("mac").get<std::string>());
        const json settings = j.value("settings", json::object());
        // The name is "name" if given, else the "BN" setting, else empty.
        id.name = j.value("name", settings.value("BN", ""));
        std::string password;
        // A string password sets passwordSet when it is not empty; a boolean sets only the flag,
        // with an empty password; no member means false. Any other type makes get<bool> throw.
        const json pw = j.value("password", json(false));
        if (pw.is_string()) {
            password = pw.get<std::string>();
            id.passwordSet = !password.empty();
        } else {
            id.passwordSet = pw.get<bool>();
        }
        id.modelCode =
            static_cast<std::uint16_t>(std::stoul(j.value("modelCode", "0"), nullptr, 16));
        id.normalMode = j.value("normalMode", true);
        d = makeLan(address, id);
        d.linkMac = formatMac(id.mac);
        lanModules.push_back(lanModuleFrom(j, address, id, std::move(password)));
    } else if (kind == "wifi") {
        ModuleRecord record{};
        // recordHex takes precedence over the "record" fields and "layout".
        if (j.contains("recordHex")) {
            record = recordFromHex(j.at("recordHex").get<std::string>());
        } else {
            std::map<std::string, std::string> fields;
            const json given = j.value("record", json::object());
            for (auto& [k, v] : given.items()) fields[k] = v.get<std::string>();
            record = buildRecord(layoutFromName(j.value("layout", "new")), fields);
        }
        // Defaults: generation "version+framed", no old request, protocol version 7.
        d = makeWifi(address, generationFromName(j.value("generation", "version+framed")), record,
                     j.value("alsoOldRequest", false),
                     static_cast<std::uint8_t>(j.value("protocolVersion", 7)));
        // Modules may write their MAC with hyphens or points; a link takes colons.
        d.linkMac = j.value("record", json::object()).value("MacAddress", "");
        std::replace_if(
            d.linkMac.begin(), d.linkMac.end(), [](char c) { return c == '-' || c == '.'; }, ':');
    } else {
        throw std::runtime_error("unknown kind \"" + kind + "\"");
    }
    // Set after makeLan or makeWifi, so these faults replace whatever those returned.
    d.faults = faultsFrom(j.value("faults", json::object()));
    d.writeFaults = writeFaultsFrom(j.value("writeFaults", json::object()));
    return d;
}

}  // namespace

std::vector<std::uint8_t> bytesFromHex(const std::string& text) {
    std::vector<std::uint8_t> out;
    int high = -1;
    for (const char c : text) {
        // Spaces, tabs and newlines are skipped anywhere, even inside a pair: "0a 1f" gives 0x0A
        // 0x1F. Empty text gives no bytes.
        if (c == ' ' || c == '\n' || c == '\t') continue;
        const int v = hexDigitValue(c);
        if (v < 0) throw std::runtime_error("not a hex digit in \"" + text + "\"");
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0) throw std::runtime_error("odd number of hex digits in \"" + text + "\"");
    return out;
}

// Groups appear in the order their netns is first seen; entries with no "netns" share the ""
// group.
std::vector<FleetGroup> parseFleet(const std::string& text) {
    std::vector<FleetGroup> groups;
    const json doc = json::parse(text);
    for (const json& entry : doc.at("devices")) {
        try {
            const std::string ns = entry.value("netns", "");
            auto it = std::find_if(groups.begin(), groups.end(),
                                   [&](const FleetGroup& g) { return g.netns == ns; });
            if (it == groups.end()) it = groups.insert(groups.end(), FleetGroup{ns, {}, {}, {}});
            // devices and printers grow together, so index i means the same entry in both;
            // lanModules grows only for lan entries.
            it->devices.push_back(deviceFrom(entry, it->lanModules));
            it->printers.push_back(
                {it->devices.back().address, printerSetupFrom(entry), printerPortModeFrom(entry)});
        } catch (const std::exception& e) {
            // Errors from any step of the entry come out with the entry's JSON text in front of
            // them. A parse error or a missing "devices" is raised outside the loop and is not
            // wrapped.
            throw std::runtime_error(std::string("fleet entry ") + entry.dump() + ": " + e.what());
        }
    }
    return groups;
}

LayoutKind layoutFromName(const std::string& name) {
    if (const auto kind = layoutKindFromName(name)) return *kind;
    throw std::runtime_error("unknown layout \"" + name + "\"");
}

std::string readFleetFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read fleet file " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<FleetGroup> loadFleet(const std::string& path) {
    return parseFleet(readFleetFile(path));
}

std::string netnsPath(const std::string& netns) {
    // A name holding a '/' is taken as a path as it stands; a bare name is looked up under
    // /run/netns.
    if (netns.find('/') != std::string::npos) return netns;
    return "/run/netns/" + netns;
}

}  // namespace devsim
