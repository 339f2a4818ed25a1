#pragma once
// `mgrctl usb write` and `mgrctl wifi write --profile mgr`: the --set changes
// a user could make in mgr's settings window, applied to the window's state
// through its own rules.

#include <string>
#include <vector>

#include "usb/settings_form.h"

// The field names --set takes (those of `discover --json`), in the order they
// are applied: the lists first, top to bottom, so that the rules they run
// settle before the texts and keys are put in.
const std::vector<std::string>& settingsSettableFields();

// Applies every "FIELD=VALUE" of `sets` to `state` as the window would take
// the change, then checks that each list value given still stands after the
// rules ran (DHCP forces Infra; SHARED forces WEP). False with `error` set,
// and `state` not to be used, on a malformed --set, a field the window does
// not let the user change for this printer, a value its list does not offer,
// a text longer than its field, or a value the rules overrule.
bool applySettingsSets(SettingsFormState& state, const std::vector<std::string>& sets,
                       std::string& error);
