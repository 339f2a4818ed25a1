#pragma once
// "Adhoc Connection": puts the PC's Wi-Fi onto a printer's ad-hoc network
// with a fixed host address and pings the printer until it answers, or brings
// the Wi-Fi back to its access point with the settings saved before. The
// switching is NetworkManager's and the documents are wifi/adhoc_documents.h;
// both, and each ping, run off the GUI thread. Created once and shown
// modally each time; every showing starts from the documents again.

#include <QDialog>
#include <QString>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "wifi/adhoc_documents.h"
#include "wifi/adhoc_ping.h"

namespace Ui {
class AdhocDialog;
}

class AdhocDialog : public QDialog {
    Q_OBJECT
  public:
    explicit AdhocDialog(QWidget* parent = nullptr);
    ~AdhocDialog() override;

    // Set by "OK", cleared by a showing that found both documents: the main
    // window then rebuilds its list of the PC's own addresses.
    bool networkChanged() const { return networkChanged_; }

    QString statusText() const;
    AdhocStatusColour statusColour() const { return statusColour_; }
    // Whether NetworkManager is being asked (the buttons are disabled).
    bool switching() const { return switching_; }
    bool pinging() const { return pingTimer_.isActive() || pingInFlight_; }
    int pingFailures() const { return ping_.failures(); }

    // The user's configuration directory unless a test points elsewhere.
    void setDocumentsDir(std::filesystem::path dir) { documentsDir_ = std::move(dir); }
    const std::filesystem::path& documentsDir() const { return documentsDir_; }
    // Scaled ticks for tests.
    void setPingTiming(AdhocPingTiming timing);
    void setNetworkCalls(AdhocNetworkCalls calls) { network_ = std::move(calls); }

  signals:
    // The NetworkManager part of "OK" has ended (the ping may follow).
    void switchFinished();
    // The ping gave "OK" or "NG".
    void pingFinished();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void reject() override;

  private:
    void resetControls();
    void loadDocuments();
    void authModeChanged();
    void okPressed();
    void switchDone(bool adhoc, const AdhocStepOutcome& outcome);
    void pingTick();
    void pingDone(unsigned generation, bool answered);
    void stopPing();
    void showStatus(std::string_view text, AdhocStatusColour colour);
    void setSwitching(bool switching);

    std::unique_ptr<Ui::AdhocDialog> ui_;
    std::filesystem::path documentsDir_;
    AdhocNetworkCalls network_;
    AdhocPingTiming timing_;
    AdhocPing ping_;
    QTimer pingTimer_;
    // Bumped whenever the ping series is given up (closing, a new "OK"): an
    // echo still out then no longer counts.
    unsigned pingGeneration_ = 0;
    bool pingInFlight_ = false;
    bool switching_ = false;
    bool networkChanged_ = false;
    AdhocStatusColour statusColour_ = AdhocStatusColour::Black;
};
