#pragma once
// mgrctl's view of a LAN module's settings: the record as JSON for `lan read`
// and the `--set CODE=VALUE` edits of `lan write`.

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "lan/lan_settings.h"

// Every field by its name except the two password fields (`password`, `BP`),
// the flags LWflag, CEflag and webFlag as booleans, and "model". BPflag only
// matters inside one window session and is left out.
nlohmann::json toJson(const LanSettings& settings, const std::string& model);

// Sets only the fields that the configuration window lets the user edit. LC
// and VP are editable only with -p, so `ipConfigEnabled` false refuses them.
// CE, CS and CN need a module with DNS settings (CEflag), LW one that answered
// GLW. Returns false with a message in `error` for an unknown or read-only
// code or a value that the field cannot take; the full validation is
// checkBeforeSave's.
bool applySetting(LanSettings& settings, std::string_view code, std::string_view value,
                  std::string& error, bool ipConfigEnabled = true);
