#pragma once
// `mgrctl wifi --set FIELD=VALUE`: the changes a user could make in the Wi-Fi
// configuration window, applied to the window's state through its own rules.

#include <string>
#include <vector>

#include "wifi/wifi_form.h"

// The field names --set takes (those of `discover --json`), in the order they
// are applied: the lists first, top to bottom, so that the rules they run
// settle before the texts and keys are put in.
const std::vector<std::string>& wifiSettableFields();

// Applies every "FIELD=VALUE" of `sets` to `state` as the window would take
// the change, then checks that each value given still stands after the rules
// ran (DHCP forces Infra; SHARED forces WEP; a covered key field is cleared).
// False with `error` set, and `state` not to be used, on a malformed --set, a
// field the window does not let the user change for this module, a value its
// list does not offer, or a value the rules overrule.
bool applyWifiSets(WifiFormState& state, const std::vector<std::string>& sets, std::string& error);
