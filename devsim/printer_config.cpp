/*
 * Reads one fleet entry's JSON into a PrinterSetup and a PrinterPortMode. printerSetupFrom starts
 * from a default PrinterSetup and overwrites only the keys present under "printer", checking each
 * range. It then fills the fault sets and the answer map from "printerFaults". The helpers leave a
 * field untouched when its key is absent and throw std::runtime_error on a bad value, so a bad
 * entry produces no setup at all.
 */
#include "devsim/printer_config.h"

#include <stdexcept>

namespace devsim {

namespace {

using nlohmann::json;

// Base 0 lets std::stoul read "0x27" as hex, "047" as octal and "39" as decimal, while a JSON
// number is taken as it is. Parse errors and JSON type errors both become one runtime_error that
// names the value. For example, "0x1FF" parses to 511 and then fails the one-byte check.
std::uint8_t codeFrom(const json& j) {
    unsigned long v = 0;
    try {
        v = j.is_string() ? std::stoul(j.get<std::string>(), nullptr, 0) : j.get<unsigned long>();
    } catch (const std::exception&) {
        throw std::runtime_error("bad printer code " + j.dump());
    }
    if (v > 0xFF) throw std::runtime_error("printer code " + j.dump() + " is not one byte");
    return static_cast<std::uint8_t>(v);
}

// A number passes through long long, so 3400 is stored as "3400"; any other value must be a JSON
// string or get throws.
void text(const json& j, const char* key, std::string& field) {
    if (!j.contains(key)) return;
    const json& v = j.at(key);
    // Counters may be written as numbers; the printer answers them as text.
    field = v.is_number() ? std::to_string(v.get<long long>()) : v.get<std::string>();
}

void number(const json& j, const char* key, int& field, int max) {
    if (!j.contains(key)) return;
    const int v = j.at(key).get<int>();
    // For example, "density": 3 checked against max 2 throws "density is out of 0..2" and leaves
    // the default in place.
    if (v < 0 || v > max)
        throw std::runtime_error(std::string(key) + " is out of 0.." + std::to_string(max));
    field = v;
}

}  // namespace

PrinterSetup printerSetupFrom(const json& entry) {
    PrinterSetup setup;
    const json p = entry.value("printer", json::object());
    PrinterState& s = setup.state;
    if (p.contains("switches")) {
        const json& banks = p.at("switches");
        // The bank limit is the size of s.switches. A shorter array, such as [0, 0], sets only the
        // first two banks and keeps the defaults for the rest.
        if (!banks.is_array() || banks.size() > s.switches.size())
            throw std::runtime_error("switches takes at most five banks");
        for (std::size_t i = 0; i < banks.size(); ++i) {
            const int v = banks[i].get<int>();
            if (v < 0 || v > 255) throw std::runtime_error("a switch bank is 0..255");
            s.switches[i] = static_cast<std::uint8_t>(v);
        }
    }
    text(p, "modelName", s.modelName);
    text(p, "firmwareRevision", s.firmwareRevision);
    text(p, "hoursPowered", s.hoursPowered);
    text(p, "cutPaperCount", s.cutPaperCount);
    text(p, "languageModel", s.languageModel);
    text(p, "fontRom", s.fontRom);
    number(p, "codePage", s.codePage, 255);
    number(p, "characterSet", s.characterSet, 15);
    number(p, "density", s.density, 2);
    number(p, "font8x16", s.font8x16, 1);

    const json f = entry.value("printerFaults", json::object());
    const json silent = f.value("silentCodes", json::array());
    // The sets collapse duplicates, so "0x27" and "39" count as one code.
    for (const json& c : silent) setup.faults.silentValueCodes.insert(codeFrom(c));
    const json silentIds = f.value("silentIdCodes", json::array());
    for (const json& c : silentIds) setup.faults.silentIdCodes.insert(codeFrom(c));
    const json answers = f.value("answers", json::object());
    // Keys that name the same byte, such as "0x27" and "39", write one map entry, and the key
    // iterated later wins; each answer must be a JSON string.
    for (auto& [code, answer] : answers.items())
        setup.faults.valueAnswers[codeFrom(json(code))] = answer.get<std::string>();
    return setup;
}

PrinterPortMode printerPortModeFrom(const json& entry) {
    // A missing key means "open"; any text other than the three names throws.
    const std::string mode = entry.value("printerPort", "open");
    if (mode == "open") return PrinterPortMode::Open;
    if (mode == "refused") return PrinterPortMode::Refused;
    if (mode == "closed") return PrinterPortMode::Closed;
    throw std::runtime_error("unknown printerPort \"" + mode + "\"");
}

}  // namespace devsim
