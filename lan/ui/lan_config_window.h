#pragma once
// The LAN configuration window: one module's settings as read, edited on four
// pages and written back with "Save to Module". What the controls show on
// opening and what a save checks and writes into the record are the Qt-free
// lanFormFromRecord and checkBeforeSave; the window only moves values between
// its controls and a LanFormValues and keeps the controls' enable and
// visibility states. Non-modal; it deletes itself when closed.
//
// For a module that serves web pages the window also converts a directory
// into a web image and uploads an image to the module, each on a worker under
// the window's own progress window.

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lan/command_channel.h"
#include "lan/lan_settings.h"
#include "lan/login_code.h"
#include "lan/settings_check.h"
#include "net/host_ip.h"
#include "net/net_routes.h"
#include "shell/switches.h"
#include "shell/trace_log.h"
#include "webimage/web_uploader.h"

namespace Ui {
class LanConfigWindow;
}
class QLineEdit;
class WorkerProgressWindow;
class UpgradeProgressWindow;

// The last web source directory and image file, for the run of the program
// (never saved): every configuration window opened afterwards starts with
// them. Used on the GUI thread only.
struct RememberedWebPaths {
    QString sourceDir;
    QString outputFile;
};
RememberedWebPaths& rememberedWebPaths();
// Each remembered path keeps at most this many characters.
inline constexpr qsizetype kRememberedPathMax = 255;

// What the configuration window needs from the main window that opened it.
struct LanWindowHost {
    const HostAddressTable* hostIp;
    NetRoutes* routes;
    XteaKey key;
    LanTiming timing;
    WorkerProgressWindow* settingsProgress;    // the shared progress window
    std::function<void(const QString&)> memo;  // a line for the main window's message list
    std::function<void(const std::string& mac)> markClosed;
    std::function<void()> broadcastSearch;  // a new broadcast search in the main window
    QString mainCaption;                    // for the window caption if you need it
    Switches switches;                      // the program's: -p, -o, -d
    TraceLog* trace = nullptr;              // the program's trace log
};

inline constexpr std::string_view kConfigWindowCaption = "Configuration Utility";
// The message-list line when filling the controls from the record fails.
inline constexpr std::string_view kFillFromRecordName = "TcfgForm::FormShow";
inline constexpr std::string_view kSaveConfirm = "Are you sure to save settings to device?";
inline constexpr std::string_view kSaveDone =
    "Save to Module OK! \r\nDevice rebooting now! \r\nBroadcast search to refresh table?";

class LanConfigWindow : public QWidget {
    Q_OBJECT
  public:
    LanConfigWindow(LanWindowHost host, LanReading reading, QWidget* parent = nullptr);
    ~LanConfigWindow() override;

    // The window's copy of the record, as the last check or password change left it.
    const LanSettings& settings() const { return record_; }

    // Controls into the record: 0, or -1 after the failure was shown (a
    // refusal in an "Error" box with its control focused, a conversion error
    // in the message list and the exception dialog).
    int checkBeforeSave();
    // The control a failed check points at; nullptr for LanControl::none.
    QWidget* control(LanControl c) const;

    // The upload's waits; those of the command channel start as the host's timing.
    void setWebUploadTiming(const WebUploadTiming& timing) { webTiming_ = timing; }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void fillFromRecord();
    void showBasics(const LanFormValues& f);
    void showOperation(const LanFormValues& f);
    LanFormValues formValues() const;
    void focusControl(LanControl c);

    void saveToModule();
    void acceptPasswordChange();
    void abandonPasswordChange();

    // The web page.
    void chooseSourceDir();
    void chooseOutputFile();
    void chooseBinaryFile();
    void convertWebFiles();
    void uploadWebImage();
    UpgradeProgressWindow& upgradeProgress();

    // Enable rules.
    void ipModeChanged();
    void operationModeChanged();
    void dnsEnableChanged();
    void ipFilterChanged();
    void showPanel(QWidget* panel);  // nullptr: none
    void setIpModeState(bool dhcp);
    static void setField(QLineEdit* edit, bool on);  // off also clears it

    LanWindowHost host_;
    std::unique_ptr<Ui::LanConfigWindow> ui_;
    LanSettings record_;
    std::string modelText_;
    // Kept as they were when the window opened: the save uses these, never
    // the edited address.
    std::string ipText_, macText_, password_;
    bool filled_ = false;
    WebUploadTiming webTiming_;
    UpgradeProgressWindow* upgradeProgress_ = nullptr;  // a child, made on first use
};
