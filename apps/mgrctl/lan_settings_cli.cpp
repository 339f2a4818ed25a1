/*
 * Turns LanSettings into JSON for `lan read` and checks `--set` edits for `lan write`. toJson
 * walks kLanFields by index and casts each index to LanField. applySetting looks up the code by
 * name and finds it in kWritable. It then checks the -p rule, the module's DNS and window flags,
 * the field width and the value's shape from valueFits, and only then stores the value.
 */
#include "lan_settings_cli.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>

#include "net/ipv4_text.h"

nlohmann::json toJson(const LanSettings& settings, const std::string& model) {
    nlohmann::json out = nlohmann::json::object();
    for (std::size_t i = 0; i < kLanFields.size(); ++i) {
        // The enum values must follow kLanFields' order, because each index is cast straight to
        // its field.
        const auto f = static_cast<LanField>(i);
        switch (f) {
            case LanField::password:
            case LanField::BP:
            case LanField::BPflag:
                // The two password fields and BPflag are skipped, so no secret is printed.
                break;
            case LanField::LWflag:
            case LanField::CEflag:
            case LanField::webFlag:
                // The three capability flags come out as JSON booleans through flag(). Every other
                // field comes out as text through get().
                out[std::string(kLanFields[i].name)] = settings.flag(f);
                break;
            default:
                out[std::string(kLanFields[i].name)] = settings.get(f);
        }
    }
    out["model"] = model;
    return out;
}

namespace {

// The shape a written value must have, checked by valueFits.
enum class ValueKind {
    Text,
    Switch01,
    LanWindow,
    ConnectTimeout,
    DataPacking,
    Delimiter,
    Address,
    AddressPair
};

// A field with no entry in kWritable is read-only for applySetting.
struct Writable {
    LanField field;
    ValueKind kind;
};

// What the configuration window lets the user change. The serial lists, the
// operation mode and the module's own facts are shown disabled there.
constexpr std::array<Writable, 26> kWritable{{
    {LanField::BN, ValueKind::Text},        {LanField::VPNew, ValueKind::Text},
    {LanField::OD, ValueKind::DataPacking}, {LanField::OL, ValueKind::Text},
    {LanField::OT, ValueKind::Text},        {LanField::OS, ValueKind::Delimiter},
    {LanField::LI, ValueKind::Address},     {LanField::LN, ValueKind::Address},
    {LanField::LG, ValueKind::Address},     {LanField::LC, ValueKind::Switch01},
    {LanField::LA, ValueKind::Switch01},    {LanField::LW, ValueKind::LanWindow},
    {LanField::VP, ValueKind::Text},        {LanField::OC, ValueKind::ConnectTimeout},
    {LanField::OU, ValueKind::Text},        {LanField::CI, ValueKind::Address},
    {LanField::CP, ValueKind::Text},        {LanField::CC, ValueKind::Switch01},
    {LanField::UI, ValueKind::Address},     {LanField::UP, ValueKind::Text},
    {LanField::UL, ValueKind::Text},        {LanField::CE, ValueKind::Switch01},
    {LanField::CS, ValueKind::AddressPair}, {LanField::CN, ValueKind::Text},
    {LanField::OF, ValueKind::Switch01},    {LanField::OI, ValueKind::AddressPair},
}};

bool isAddress(std::string_view text) {
    return parseIpv4(text).has_value();
}

// "a.b.c.d<sep>e.f.g.h"; the window always writes both halves.
bool isAddressPair(std::string_view text, char sep) {
    const auto cut = text.find(sep);
    return cut != std::string_view::npos && isAddress(text.substr(0, cut)) &&
           isAddress(text.substr(cut + 1));
}

// `why` is filled in before the test, so on false it already names the expected form. Text accepts
// anything, because the caller checks width and NUL.
bool valueFits(const Writable& w, std::string_view v, std::string& why) {
    switch (w.kind) {
        case ValueKind::Text:
            return true;
        case ValueKind::Switch01:
            why = "\"0\" or \"1\"";
            return v == "0" || v == "1";
        case ValueKind::LanWindow:
            why = "0 to 3 (128, 256, 512, 1024 bytes)";
            // Exactly one digit is accepted. "2" passes but "02" and "4" fail.
            return v.size() == 1 && v[0] >= '0' && v[0] <= '3';
        case ValueKind::ConnectTimeout:
            why = "\"TO\" (timeout on) or \"AC\" (off)";
            return v == "TO" || v == "AC";
        case ValueKind::DataPacking:
            why = "three characters '0' or '1': delimiter, timeout, length";
            return v.size() == 3 &&
                   std::all_of(v.begin(), v.end(), [](char c) { return c == '0' || c == '1'; });
        case ValueKind::Delimiter:
            // The window splits it into its two 2-digit hex fields.
            why = "one or two bytes as hex digits, e.g. 0D or 0D0A";
            // Only the length is tested here: 1 to 4 characters.
            return !v.empty() && v.size() <= 4;
        case ValueKind::Address:
            why = "a dotted address a.b.c.d";
            return isAddress(v);
        case ValueKind::AddressPair: {
            // OI's pair is a start:end range and CS's pair is primary,secondary, so the separator
            // is chosen by field.
            const char sep = w.field == LanField::OI ? ':' : ',';
            why = sep == ':' ? "start:end, two dotted addresses"
                             : "primary,secondary, two dotted addresses";
            return isAddressPair(v, sep);
        }
    }
    // This is reached only for a ValueKind outside the listed cases.
    return false;
}

}  // namespace

// The checks run in a fixed order, and the first failure sets `error` and returns. An unknown code
// is reported before a read-only one, and both before any value check.
bool applySetting(LanSettings& settings, std::string_view code, std::string_view value,
                  std::string& error, bool ipConfigEnabled) {
    const std::optional<LanField> field = lanFieldByName(code);
    if (!field) {
        error = "unknown setting " + std::string(code);
        return false;
    }
    const Writable* w = nullptr;
    // The scan does not stop at the first match. Since kWritable lists each field once, `w` ends
    // as that field's only entry.
    for (const Writable& c : kWritable)
        if (c.field == *field) w = &c;
    const std::string name(code);
    if (!w) {
        error = name + " is read-only";
        return false;
    }
    // Without -p, LC and VP are refused even though kWritable lists them.
    if (!ipConfigEnabled && (*field == LanField::LC || *field == LanField::VP)) {
        error = name + " can be changed only with -p";
        return false;
    }
    // CE, CS and CN are accepted only when the module's CEflag says it has DNS settings.
    const bool dns = *field == LanField::CE || *field == LanField::CS || *field == LanField::CN;
    if (dns && !settings.flag(LanField::CEflag)) {
        error = name + ": the module has no DNS settings";
        return false;
    }
    if (*field == LanField::LW && !settings.flag(LanField::LWflag)) {
        error = "LW: the module has no TCP window size setting";
        return false;
    }
    // One byte stays for the terminator the module's text commands rely on.
    const std::size_t max = lanFieldInfo(*field).width - 1;
    // One byte of the field's width is kept for the terminator. For example, width 33 allows 32
    // characters.
    if (value.size() > max) {
        error = name + ": at most " + std::to_string(max) + " characters";
        return false;
    }
    // An embedded NUL would end the text early in the module's terminator-based commands, so it is
    // refused.
    if (value.find('\0') != std::string_view::npos) {
        error = name + ": NUL in the value";
        return false;
    }
    std::string why;
    if (!valueFits(*w, value, why)) {
        error = name + ": expected " + why;
        return false;
    }
    // The value is stored only after every check passes, so a refused edit leaves `settings`
    // unchanged.
    settings.set(*field, value);
    return true;
}
