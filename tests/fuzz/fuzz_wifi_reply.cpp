// What a Wi-Fi module sends to port 6000 after a settings write or a legacy
// read: the reply classification, the legacy record parse and both save-wait
// machines, fed a sequence of datagrams with ticks in between. The first byte
// of each datagram's length prefix decides how many ticks pass before it.

#include <algorithm>

#include "tests/fuzz/fuzz_harness.h"
#include "wifi/save_wait.h"
#include "wifi/settings_datagrams.h"
#include "wifi/wifi_form.h"
#include "wifi/wifi_record.h"

namespace {

void checkAnswer(std::span<const std::uint8_t> d, const ModuleAnswer& a) {
    const auto reply = parseSettingsWriteReply(d);
    fuzz::require(reply.has_value() == (d.size() == kSettingsWriteReplyLength));
    switch (a.kind) {
        case ModuleAnswerKind::WriteReply:
            fuzz::require(reply && reply->statusByte == d[4] && a.reply.status == reply->status);
            fuzz::require(!writeStatusMessage(a.reply.status).empty());
            break;
        case ModuleAnswerKind::LegacyRecord: {
            fuzz::require(d.size() > 74 && !reply);
            fuzz::checkParsed(Deliverable::QX41WMgr, a.info);
            // The window opened on the answer, its checks and its record.
            WifiModuleSettings s = settingsFromRecord(Deliverable::QX41WMgr, a.record);
            const WifiFormState form = showSettings(wifiFormProfile(Deliverable::QX41WMgr), s);
            checkBeforeSave(form.values);
            const ModuleRecord again = recordFromForm(selectWifiMode(form, kWifiModeAdhoc));
            fuzz::require(again.size() == 256u);
            // The KT41WMgr form on the same bytes.
            s = settingsFromRecord(Deliverable::KT41WMgr, a.record);
            const WifiFormState kt = showSettings(wifiFormProfile(Deliverable::KT41WMgr), s);
            fuzz::require(kt.values.wirelessMode >= 0 && kt.values.wirelessMode <= 2);
            recordFromForm(selectIpMode(kt, kIpModeDhcp));
            break;
        }
        case ModuleAnswerKind::Nothing:
            fuzz::require(!reply);
            break;
    }
}

void checkStep(const SaveWait& w, const SaveWaitStep& s) {
    fuzz::require(w.counter() >= 0 && w.counter() <= kWaitTicks);
    fuzz::require(s.timerRunning == w.waiting());
    fuzz::require(!s.sendReadBack || w.kind() == SaveWaitKind::LegacyReadBack);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SaveWait framed(SaveWaitKind::FramedReply);
    SaveWait legacy(SaveWaitKind::LegacyReadBack);
    framed.start();
    legacy.start();
    fuzz::Datagrams in(data, size);
    while (auto d = in.next()) {
        const ModuleAnswer a = parseModuleAnswer(*d, 0xC0A80117);
        checkAnswer(*d, a);
        const int ticks = d->empty() ? 0 : (*d)[0] % 8;
        for (int t = 0; t < ticks; ++t) {
            checkStep(framed, framed.onTick());
            checkStep(legacy, legacy.onTick());
        }
        framed.onDatagram(*d);
        legacy.onDatagram(*d);
        // A finished or abandoned save is followed by another one.
        if (!framed.waiting()) checkStep(framed, framed.start());
        if (!legacy.waiting()) checkStep(legacy, legacy.start());
    }
    return 0;
}
