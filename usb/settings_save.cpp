/*
 * Runs the settings save as plain state, turning each event into a step the window applies. The
 * events are start, the outcome of the USB or network send, a reply datagram, a one-second tick,
 * and a finished validation or link check. SettingsSave keeps a tick counter, the current
 * WriteResult and a pending request; the pending request freezes the ticks until the window
 * reports the check's outcome. ManagerUsbSave does the simpler counting for the Wi-Fi managers.
 * The tables map reply status bytes and results to their texts.
 */
#include "usb/settings_save.h"

#include <array>
#include <cstdio>

namespace {

struct ReplyStatus {
    std::uint8_t status;
    WriteResult result;
    std::string_view text;
};
// Searched linearly by status byte. A byte not listed, such as 0xFB, gives UnknownResponse and
// "FAILED, UNKNOWN RESPONSE.".
constexpr std::array<ReplyStatus, 5> kReplyStatuses{{
    {0x00, WriteResult::Ok, "OK."},
    {0xFF, WriteResult::IncorrectDataLength, "FAILED, INCORRECT DATA LENGTH."},
    {0xFE, WriteResult::UnsupportedCommand, "FAILED, UNSUPPORTED COMMAND."},
    {0xFD, WriteResult::IncorrectDataContent, "FAILED, INCORRECT DATA CONTENT."},
    {0xFC, WriteResult::UnknownFault, "FAILED, UNKNOWN FAULT."},
}};
constexpr std::string_view kUnknownResponse = "FAILED, UNKNOWN RESPONSE.";

// Indexed by the WriteResult number. The empty slots and any index from 13 up fall back to
// kUnknownError in writeResultMessage.
constexpr std::array<std::string_view, 13> kResultMessages{
    "Write setting OK.",
    "Write setting FAILED, USB CONNECTED FAILED.",
    "Write setting FAILED, DATA VALIDATION WRONG.",
    "Link status is DISCONNECT, please check your setting.",
    "Write setting FAILED, UNKNOWN EXCEPTION.",
    {},
    {},  // 6 to 10 end when their reply arrives, with the reply's text
    {},
    {},
    {},
    {},
    "Write setting FAILED, WITHOUT RESPONSE",
    "Write setting OK, please wait a while for rebooting.",
};
constexpr std::string_view kUnknownError = "Write setting FAILED, UNKNOWN ERROR.";

constexpr std::array<std::string_view, 3> kWaiting{"Waiting.", "Waiting..", "Waiting..."};

}  // namespace

std::string_view writeResultMessage(WriteResult r) {
    const auto i = static_cast<std::size_t>(r);
    if (i < kResultMessages.size() && !kResultMessages[i].empty()) return kResultMessages[i];
    return kUnknownError;
}

std::string_view replyStatusText(std::uint8_t status) {
    for (const ReplyStatus& s : kReplyStatuses)
        if (s.status == status) return s.text;
    return kUnknownResponse;
}

WriteResult replyStatusResult(std::uint8_t status) {
    for (const ReplyStatus& s : kReplyStatuses)
        if (s.status == status) return s.result;
    return WriteResult::UnknownResponse;
}

// The save ends at W + 15 at the latest; for example, W 25 gives end tick 40.
SettingsSave::SettingsSave(SavePath path, int writeOnlyPrtSetting)
    : path_(path),
      writeOnly_(writeOnlyPrtSetting),
      endTick_(writeOnlyPrtSetting + kWritingProcessInterval) {}

SaveStep SettingsSave::base() const {
    SaveStep s;
    s.buttonsEnabled = !running_;
    s.readEnabled = !running_ && path_ == SavePath::Usb;
    s.timerRunning = running_;
    return s;
}

SaveStep SettingsSave::start() {
    running_ = true;
    succeeded_ = false;
    pending_ = SaveRequest::None;
    counter_ = 0;
    bar_ = 0;
    // Network starts at WithoutResponse so that onReply accepts a reply; networkSent may later set
    // Ok for a legacy write.
    result_ = path_ == SavePath::Network ? WriteResult::WithoutResponse : WriteResult::Ok;
    SaveStep s = base();
    char line[128];
    std::snprintf(line, sizeof line,
                  "(WriteSetting) Start timer, WriteOnlyPrtSetting = %d, "
                  "WritingProcessInterval = %d",
                  writeOnly_, kWritingProcessInterval);
    s.trace = {line, "(WriteSetting) Set and pop out Progress Bar",
               "(WriteSetting) Writebuffer setting"};
    s.progressText = std::string(kSaveProgressText);
    s.progressBar = 0;
    return s;
}

SaveStep SettingsSave::usbOpenFailed() {
    // The buttons come back at once; the next tick reports the failure.
    result_ = WriteResult::UsbConnectFailed;
    // Putting the counter at the end tick makes the next onTick skip every tick check and reach
    // finish with UsbConnectFailed.
    counter_ = endTick_;
    SaveStep s = base();
    s.buttonsEnabled = true;
    s.readEnabled = true;
    return s;
}

SaveStep SettingsSave::usbWriteFailed() {
    return usbOpenFailed();
}

SaveStep SettingsSave::usbWritten() {
    result_ = WriteResult::WrittenOverUsb;
    SaveStep s = base();
    s.showProgress = true;
    return s;
}

SaveStep SettingsSave::networkSent(bool framed) {
    result_ = framed ? WriteResult::WithoutResponse : WriteResult::Ok;
    SaveStep s = base();
    s.showProgress = true;
    return s;
}

SaveStep SettingsSave::sendFailed(std::string_view message) {
    running_ = false;
    pending_ = SaveRequest::None;
    counter_ = 0;
    SaveStep s = base();
    s.message = std::string(message);
    s.ended = true;
    return s;
}

std::optional<SaveStep> SettingsSave::onReply(std::span<const std::uint8_t> datagram) {
    // Datagrams of another length, or arriving while no save runs, leave sawFramedReply_
    // untouched.
    if (!running_ || datagram.size() != kReplyLength) return std::nullopt;
    sawFramedReply_ = true;
    // Only the first reply of a save counts.
    if (result_ != WriteResult::WithoutResponse) return std::nullopt;
    // The status is the last of the five bytes.
    const std::uint8_t status = datagram[kReplyLength - 1];
    result_ = replyStatusResult(status);
    // Status 00 changes only the result; the ticks then carry the save on to W, where onTick ends
    // it.
    if (result_ == WriteResult::Ok) return base();
    running_ = false;
    counter_ = 0;
    SaveStep s = base();
    s.message = std::string(kWriteSettingPrefix) + std::string(replyStatusText(status));
    s.closeProgress = true;
    s.ended = true;
    return s;
}

SaveStep SettingsSave::onTick(bool progressClosed) {
    if (!running_ || pending_ != SaveRequest::None) return base();
    // Jumping to the end lets the checks below finish the save with whatever result holds. For
    // example, a USB save not yet validated still holds WrittenOverUsb and ends "please wait a
    // while for rebooting".
    if (progressClosed) counter_ = endTick_;
    SaveStep s = base();
    if (counter_ < endTick_) {
        ++counter_;
        bar_ += kProgressPerTick;
        s.progressBar = bar_;
    }
    // Also reached after a jump to the end. A network save still without a reply ends here, with
    // the bar left at its tick value rather than 100.
    if (counter_ >= kWithoutResponseTick && path_ == SavePath::Network &&
        result_ == WriteResult::WithoutResponse) {
        running_ = false;
        counter_ = 0;
        SaveStep end = base();
        end.progressBar = bar_;
        const std::string message(writeResultMessage(result_));
        end.message = message;
        // The progress window learns the end too, so its button does not stay
        // disabled over a save that is over.
        end.progressText = message;
        end.progressButtonEnabled = true;
        end.ended = true;
        return end;
    }
    // At tick W the USB path asks for validation and keeps the counter at W. The network path
    // counts as Ok and jumps to the end.
    if (counter_ == writeOnly_) {
        if (path_ == SavePath::Usb) {
            pending_ = SaveRequest::Validate;
            s.request = SaveRequest::Validate;
            return s;
        }
        result_ = WriteResult::Ok;
        counter_ = endTick_;
    }
    // Reached only after a successful validation, since a failed one ends the save. For example,
    // with W 25 the link check is asked at tick 33.
    if (path_ == SavePath::Usb && counter_ == writeOnly_ + kLinkCheckAfterValidation) {
        pending_ = SaveRequest::CheckLink;
        s.progressText = std::string(kCheckingConnected);
        s.request = SaveRequest::CheckLink;
        return s;
    }
    return endOrWait(s);
}

SaveStep SettingsSave::validationDone(UsbCheckResult r) {
    SaveStep s = base();
    if (pending_ != SaveRequest::Validate) return s;
    pending_ = SaveRequest::None;
    // The check's number is taken directly as the WriteResult number.
    result_ = static_cast<WriteResult>(resultNumber(r));
    // On Ok the counter stays at W and the window shows a waiting line until tick W + 8.
    if (r != UsbCheckResult::Ok) counter_ = endTick_;
    return endOrWait(s);
}

SaveStep SettingsSave::linkCheckDone(UsbCheckResult r) {
    SaveStep s = base();
    if (pending_ != SaveRequest::CheckLink) return s;
    pending_ = SaveRequest::None;
    result_ = static_cast<WriteResult>(resultNumber(r));
    // The link check ends the save whatever it returns.
    counter_ = endTick_;
    return endOrWait(s);
}

SaveStep SettingsSave::endOrWait(SaveStep s) {
    if (counter_ == endTick_) return finish();
    // Cycles one to three dots by the counter; tick 7 gives 7 % 3 = 1, so "Waiting..".
    s.message = std::string(kWaiting[static_cast<std::size_t>(counter_ % 3)]);
    return s;
}

SaveStep SettingsSave::finish() {
    running_ = false;
    counter_ = 0;
    SaveStep end = base();
    end.progressBar = bar_;
    const std::string message(writeResultMessage(result_));
    end.message = message;
    end.progressText = message;
    // LinkDisconnected also fills the bar, but it is not counted as success below. Other failures
    // leave the bar at its tick value.
    if (result_ == WriteResult::Ok || result_ == WriteResult::LinkDisconnected)
        end.progressBar = 100;
    succeeded_ = result_ == WriteResult::Ok || result_ == WriteResult::WrittenOverUsb;
    end.progressButtonEnabled = true;
    end.ended = true;
    return end;
}

namespace {
constexpr ManagerSaveProfile kKT41Save{
    "About waiting 30 seconds and please check printer LED status! ", 30, false};
constexpr ManagerSaveProfile kQX41Save{
    "About waiting 20 seconds and please check printer LED status! ", 21, true};
}  // namespace

const ManagerSaveProfile& managerSaveProfile(Deliverable program) {
    return program == Deliverable::QX41WMgr ? kQX41Save : kKT41Save;
}

ManagerSaveStep ManagerUsbSave::written() {
    running_ = true;
    counter_ = 0;
    ManagerSaveStep s;
    s.timerRunning = true;
    return s;
}

ManagerSaveStep ManagerUsbSave::failed() {
    running_ = false;
    counter_ = 0;
    ManagerSaveStep s;
    s.message = std::string(kSaveSettingFail);
    s.buttonsEnabled = true;
    s.ended = true;
    return s;
}

// Every tick counts up first. For example, with endTick 21, tick 21 ends the save, so QX41WMgr
// shows counts 1 to 20 before hiding the line.
ManagerSaveStep ManagerUsbSave::onTick() {
    ManagerSaveStep s;
    // Ticks after the end only keep the buttons enabled.
    if (!running_) {
        s.buttonsEnabled = true;
        return s;
    }
    ++counter_;
    if (counter_ >= profile_.endTick) {
        running_ = false;
        s.buttonsEnabled = true;
        s.ended = true;
        if (profile_.numbered)
            s.messageHidden = true;
        else
            s.message = std::string(writeResultMessage(WriteResult::Ok));
        return s;
    }
    s.timerRunning = true;
    if (profile_.numbered)
        s.message = "Waiting  .... " + std::to_string(counter_);
    else
        s.message = std::string(kWaiting[static_cast<std::size_t>(counter_ % 3)]);
    return s;
}
