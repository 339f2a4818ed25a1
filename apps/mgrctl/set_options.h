#pragma once
// The --set FIELD=VALUE options of the write commands: parsed against the
// fields a window lets the user change, and, after the window's rules ran,
// checked for list values the rules overruled.

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Fills `given` from `sets`. Refuses (false, `error` set) a set without "=",
// a field not in `settable` (naming the settable ones, or for a field in
// `readOnly` saying that it comes from `source`), and a field given twice.
bool parseSets(const std::vector<std::string>& sets, const std::vector<std::string>& settable,
               std::span<const std::string_view> readOnly, std::string_view source,
               std::map<std::string, std::string>& given, std::string& error);

// A later list's rule can overrule an earlier choice (DHCP forces Infra,
// SHARED forces WEP): nothing is written that was not asked for. `lists` pairs
// a field name with the text the window now shows for it.
bool listsStand(const std::map<std::string, std::string>& given,
                std::span<const std::pair<const char*, const std::string*>> lists,
                std::string& error);

// "a, b, c": a list's items for a message.
std::string joinItems(std::span<const std::string_view> items);
// Whether `value` is one of a list's items, exactly.
bool isOffered(std::span<const std::string_view> items, const std::string& value);
