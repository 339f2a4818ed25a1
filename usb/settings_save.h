#pragma once
// The save of the settings window ("WRITE SETTING", and the end of FACTORY
// DEFAULT) as a state machine without timer, socket or printer: the window
// sends the record by its path, tells the machine what happened, feeds it
// every one-second tick and every reply datagram, runs the validation and the
// link check on a worker when the machine asks for them, and applies each
// returned SaveStep to its controls and its progress window. A test drives a
// whole save in microseconds.
//
// Time line (W = WriteOnlyPrtSetting, 15 for LanPRT printers and 25 for Wi-Fi
// printers; the save ends at the latest at W + 15):
//   USB:      record written -> tick W validation (a failure ends the save) ->
//             tick W + 8 "Checking connected status..." and link check -> end.
//   Network:  framed request sent -> a 5-byte reply 00 lets the ticks run to
//             W and end "Write setting OK."; any other status ends the save at
//             once; no reply by tick 6 ends it "WITHOUT RESPONSE". A legacy
//             write (no reply comes) ends OK at W.
// Closing the progress window while the save runs ends it at the next tick
// with what is known by then (USB before the validation: "Write setting OK,
// please wait a while for rebooting.").

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/deliverable.h"
#include "usb/usb_results.h"

// The outcome of a save in progress; the numbers are the documented ones.
enum class WriteResult : int {
    Ok = 0,
    UsbConnectFailed = 1,  // printer absent, or the record unreadable for validation
    ValidationWrong = 2,
    LinkDisconnected = 3,
    UnknownException = 4,
    IncorrectDataLength = 6,   // reply status FF
    UnsupportedCommand = 7,    // FE
    IncorrectDataContent = 8,  // FD
    UnknownFault = 9,          // FC
    UnknownResponse = 10,      // any other status
    WithoutResponse = 11,      // framed request sent, no reply yet
    WrittenOverUsb = 12,       // written, not yet validated
};

constexpr int resultNumber(WriteResult r) {
    return static_cast<int>(r);
}
// The line a save that ended with `r` shows.
std::string_view writeResultMessage(WriteResult r);
// The text after "Write setting " for a reply status byte.
std::string_view replyStatusText(std::uint8_t status);
// The result a reply status gives (00 Ok, FF..FC their failures, else UnknownResponse).
WriteResult replyStatusResult(std::uint8_t status);

inline constexpr int kWritingProcessInterval = 15;
inline constexpr int kWithoutResponseTick = 6;
inline constexpr int kLinkCheckAfterValidation = 8;
inline constexpr int kProgressPerTick = 2;
inline constexpr int kReplyLength = 5;

inline constexpr std::string_view kSaveProgressText = "Please wait for a while...";
inline constexpr std::string_view kCheckingConnected = "Checking connected status...";
inline constexpr std::string_view kWriteSettingPrefix = "Write setting ";
inline constexpr std::string_view kSaveWaitNotice = "Please wait until the progress bar completes.";
inline constexpr std::string_view kEmptyFields =
    "There is(are) empty field(s). Please check again.";
// Cross-subnet failures.
inline constexpr std::string_view kGetHostIpFail = "Save setting FAIL, GET HOSTIP FAIL";
inline constexpr std::string_view kInvalidSocket = "Save setting FAIL, INVALID SOCKET";
inline constexpr std::string_view kTcpConnectingFail = "Save setting FAIL, TCP CONNECTING FAIL";
inline constexpr std::string_view kTcpConnectingFailBox = "TCP CONNECTING FAIL";

enum class SavePath { Usb, Network };

// What the machine asks the window to run next (on a worker); the answer
// comes back through validationDone() / linkCheckDone().
enum class SaveRequest { None, Validate, CheckLink };

// What the window does after a call. Optional fields: nullopt leaves the
// control as it is.
struct SaveStep {
    std::optional<std::string> message;       // the window's message line
    std::optional<std::string> progressText;  // the progress window's text line
    std::optional<int> progressBar;           // 0..100
    // "WRITE SETTING", "FACTORY DEFAULT", "SWITCH ETHERNET", the scan.
    bool buttonsEnabled = false;
    bool readEnabled = false;  // "READ SETTING" (USB mode only)
    bool timerRunning = false;
    bool showProgress = false;           // open the progress window (modal)
    bool closeProgress = false;          // close it now
    bool progressButtonEnabled = false;  // its "OK"; set at the end, with self-closing
    bool ended = false;                  // the save ended with this step
    SaveRequest request = SaveRequest::None;
    std::vector<std::string> trace;  // trace lines, in order
};

class SettingsSave {
  public:
    // `writeOnlyPrtSetting` is the process-wide value at the start.
    SettingsSave(SavePath path, int writeOnlyPrtSetting);

    // Step 3 of starting: the timer, the progress window prepared, the record
    // about to be built and sent. Network: the result starts at 11.
    SaveStep start();

    // USB path.
    SaveStep usbOpenFailed();  // error box shown by the window; ends at the next tick
    SaveStep usbWritten();     // 12; the progress window opens
    // The write itself failed after the printer opened: reported like a
    // printer that went away, never as written.
    SaveStep usbWriteFailed();

    // Network path: the request has been sent (framed: a reply is awaited;
    // legacy: none comes, the result is 0). The progress window opens.
    SaveStep networkSent(bool framed);
    // A cross-subnet or send failure before anything reached the device:
    // `message` in the message line, the buttons back, the save over.
    SaveStep sendFailed(std::string_view message);

    // A datagram on the window's endpoint from the device. Only a 5-byte one
    // while the reply is awaited counts; it returns nullopt otherwise.
    std::optional<SaveStep> onReply(std::span<const std::uint8_t> datagram);

    // One tick of the one-second timer. `progressClosed`: the user closed the
    // progress window. While a validation or link check runs, ticks wait.
    SaveStep onTick(bool progressClosed);
    SaveStep validationDone(UsbCheckResult r);
    SaveStep linkCheckDone(UsbCheckResult r);

    bool running() const { return running_; }
    bool awaitingCheck() const { return pending_ != SaveRequest::None; }
    int counter() const { return counter_; }
    int endTick() const { return endTick_; }
    WriteResult result() const { return result_; }
    // Set when a save ended with 0 or 12; cleared at every start.
    bool succeeded() const { return succeeded_; }
    bool sawFramedReply() const { return sawFramedReply_; }

  private:
    // The step with the save's standing state; the calls add what changed.
    SaveStep base() const;
    SaveStep endOrWait(SaveStep s);
    SaveStep finish();

    SavePath path_;
    int writeOnly_;
    int endTick_;
    int counter_ = 0;
    int bar_ = 0;
    WriteResult result_ = WriteResult::Ok;
    bool running_ = false;
    bool succeeded_ = false;
    bool sawFramedReply_ = false;
    SaveRequest pending_ = SaveRequest::None;
};

// ---- the Wi-Fi managers' USB saves --------------------------------------------------
// KT41WMgr and QX41WMgr write the record over USB and then only count: no
// validation, no link check. The window asks the confirmation, writes, and
// feeds the one-second ticks.

struct ManagerSaveProfile {
    std::string_view confirmation;  // the information box before the write
    int endTick;
    // QX41WMgr shows "Waiting  .... <tick>" and hides the line at the end;
    // KT41WMgr shows the dots and "Write setting OK.".
    bool numbered;
};
// KT41WMgr: 30 ticks; QX41WMgr: 21. Other programs: KT41WMgr's.
const ManagerSaveProfile& managerSaveProfile(Deliverable program);

inline constexpr std::string_view kSaveSettingFail = "Save setting FAIL!";

struct ManagerSaveStep {
    std::optional<std::string> message;  // the message line's new text
    bool messageHidden = false;          // QX41WMgr's line disappears at the end
    bool buttonsEnabled = false;         // every button that could start another exchange
    bool timerRunning = false;
    bool ended = false;
};

class ManagerUsbSave {
  public:
    explicit ManagerUsbSave(const ManagerSaveProfile& profile) : profile_(profile) {}
    // The record went to the printer: the counting starts at 0.
    ManagerSaveStep written();
    // Opening or writing failed (the window shows "Save USB config error !").
    ManagerSaveStep failed();
    ManagerSaveStep onTick();
    bool running() const { return running_; }
    int counter() const { return counter_; }

  private:
    const ManagerSaveProfile& profile_;
    int counter_ = 0;
    bool running_ = false;
};
