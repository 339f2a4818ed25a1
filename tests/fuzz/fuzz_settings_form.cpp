// A settings record as a printer or a module sends it, read by each
// program's settings window and written back by its save: whatever the bytes,
// reading never fails in a way that corrupts the state, and a record written
// from what was read reads back to the same record.

#include <array>
#include <cstring>

#include "tests/fuzz/fuzz_harness.h"
#include "usb/settings_form.h"
#include "usb/settings_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ModuleRecord record{};
    std::memcpy(record.data(), data, std::min(size, record.size()));
    for (Deliverable program : {Deliverable::mgr, Deliverable::KT41WMgr, Deliverable::QX41WMgr}) {
        for (SettingsMode mode : {SettingsMode::Network, SettingsMode::Usb}) {
            SettingsShared shared;
            const SettingsFormState opened =
                openSettingsForm(settingsFormProfile(program), mode, "QX4200");
            const SettingsReadOutcome first = applyRecord(beginRead(opened), record, shared);
            fuzz::require(!first.state.busy);
            if (!first.ok) {
                fuzz::require(!first.state.writeEnabled);
                continue;
            }
            fuzz::require(first.state.writeEnabled);
            const ModuleRecord written = recordFromSettingsForm(first.state, shared);
            SettingsShared again = shared;
            const SettingsReadOutcome second = applyRecord(beginRead(opened), written, again);
            fuzz::require(second.ok);
            fuzz::require(recordFromSettingsForm(second.state, again) == written);
            (void)checkEmptyFields(second.state);
        }
    }
    return 0;
}
