#pragma once
// QXLanMgr's actions on a listed LAN module: opening it (password prompt,
// settings read under the TCP progress window, then its configuration window)
// and rebooting it from the function tree.

#include <QObject>
#include <optional>
#include <string>

#include "lan/command_channel.h"
#include "shell/ui/worker_runner.h"

class TmainForm;
class TtcpPrgForm;
class TupgradePrgForm;
class TPasswordDlg;
class WorkerProgressForm;

inline constexpr std::string_view kAlreadySelected = "already selected";

class LanDeviceActions : public QObject {
    Q_OBJECT
public:
    LanDeviceActions(TmainForm& mainForm, TtcpPrgForm& tcpPrgForm, TPasswordDlg& passwordDlg,
                     TupgradePrgForm& upgradePrgForm);

    void openDevice(int row);
    void reboot(int row);

    // Scaled waits for tests.
    void setTiming(const LanTiming& timing) { timing_ = timing; }

private:
    struct Target {
        std::string ip, mac;
        bool protectedByPassword = false;
    };
    Target target(int row) const;
    // The login password: empty for a module without one; nullopt when the
    // user gave none.
    std::optional<std::string> loginPassword(const Target& t);
    // Runs a worker under its progress window, opened over the main window:
    // its status, or nullopt when it was cancelled.
    std::optional<int> runWorker(WorkerProgressForm& form, const std::string& name,
                                 const WorkerRunner::Body& body);

    TmainForm& main_;
    TtcpPrgForm& tcpPrgForm_;
    TPasswordDlg& passwordDlg_;
    TupgradePrgForm& upgradePrgForm_;
    LanTiming timing_;
};
