#pragma once
// The firmware upgrade dialog: the serial port wired to the module, the
// firmware file and, for a module protected by a password, its password.
// OK runs every check with the dialog open; a failed one shows its message
// and leaves the dialog up for another try.

#include <QDialog>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "shell/deliverable.h"
#include "shell/switches.h"

namespace Ui {
class UpgradeDialog;
}

struct UpgradeDialogSetup {
    bool askPassword = false;    // the module has a password: show the password group
    bool requireMagic = true;    // the file must be a firmware image, not just 3 readable bytes
    bool usbMode = false;        // the printer's virtual-COM devices under "USB port:"
    std::uint32_t baud = 19200;  // the port is tried at the speed the upgrade uses
    std::filesystem::path devRoot;
};

// What the program's profile and switches make of the dialog; `askPassword`
// comes from the device table's "Password" cell.
UpgradeDialogSetup upgradeDialogSetup(Deliverable program, const Switches& switches,
                                      bool askPassword);

class UpgradeDialog : public QDialog {
    Q_OBJECT
  public:
    explicit UpgradeDialog(UpgradeDialogSetup setup, QWidget* parent = nullptr);
    ~UpgradeDialog() override;

    // What was accepted: the port's device path, the file path, the password
    // (empty without the password group).
    std::string portName() const;
    std::string filePath() const;
    std::string password() const;

  private:
    void fillPorts();
    void browse();
    void tryAccept();
    // The text of the first failed check; empty when all passed.
    std::string failedCheck() const;

    std::unique_ptr<Ui::UpgradeDialog> ui_;
    UpgradeDialogSetup setup_;
};
