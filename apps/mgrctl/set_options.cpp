/*
 * Shared --set helpers: splitting FIELD=VALUE options into a map, confirming list values survived
 * the window's rules, and formatting and matching list items for messages.
 */
#include "set_options.h"

#include <algorithm>

bool parseSets(const std::vector<std::string>& sets, const std::vector<std::string>& settable,
               std::span<const std::string_view> readOnly, std::string_view source,
               std::map<std::string, std::string>& given, std::string& error) {
    for (const std::string& set : sets) {
        // Splits at the first '=', so "SSID=a=b" sets SSID to "a=b", and "Key=" gives an empty
        // value.
        const auto eq = set.find('=');
        if (eq == std::string::npos) {
            error = "--set takes FIELD=VALUE: " + set;
            return false;
        }
        const std::string field = set.substr(0, eq);
        if (std::find(settable.begin(), settable.end(), field) == settable.end()) {
            // readOnly is consulted only for a field that is not settable, so a name in both lists
            // is accepted.
            if (std::find(readOnly.begin(), readOnly.end(), field) != readOnly.end()) {
                error = field + " cannot be set: it comes from " + std::string(source);
                return false;
            }
            std::string all;
            for (const auto& f : settable) all += (all.empty() ? "" : ", ") + f;
            error = "unknown field " + field + " (settable: " + all + ")";
            return false;
        }
        // emplace keeps the first value, so a second set of the same field is refused instead of
        // overwriting it.
        if (!given.emplace(field, set.substr(eq + 1)).second) {
            error = "--set " + field + " given twice";
            return false;
        }
    }
    return true;
}

bool listsStand(const std::map<std::string, std::string>& given,
                std::span<const std::pair<const char*, const std::string*>> lists,
                std::string& error) {
    for (const auto& [field, now] : lists) {
        const auto it = given.find(field);
        // Only fields the user gave are compared: given WifiMode=X while the final rules left the
        // window showing Y, the call fails naming both X and Y.
        if (it != given.end() && it->second != *now) {
            error = std::string(field) + "=" + it->second +
                    " does not stand with the other settings: the window's rules make it " + *now;
            return false;
        }
    }
    return true;
}

std::string joinItems(std::span<const std::string_view> items) {
    std::string out;
    for (auto item : items) out += (out.empty() ? "" : ", ") + std::string(item);
    return out;
}

bool isOffered(std::span<const std::string_view> items, const std::string& value) {
    return std::find(items.begin(), items.end(), value) != items.end();
}
