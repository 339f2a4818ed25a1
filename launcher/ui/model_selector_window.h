#pragma once
// The model selector of mgr, its first window. The user picks the printer
// model and the printer's interface; the pair either starts a separate manager
// program (and mgr ends) or hides the selector and opens mgr's own main window.

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "launcher/launcher.h"

namespace Ui {
class ModelSelectorWindow;
}

class ModelSelectorWindow : public QWidget {
  public:
    // Opens mgr's main window with its caption, crossNetMode (1 LAN, 0 Wi-Fi)
    // and the model name. Supplied by the program so that the selector does
    // not depend on the main window.
    using OpenOwnWindow =
        std::function<void(const QString& caption, int crossNetMode, const QString& selectedModel)>;

    // `switches`: mgr's own, passed on to a LAN manager it starts.
    ModelSelectorWindow(ProcessStarter& starter, const Switches& switches,
                        OpenOwnWindow openOwnWindow, QWidget* parent = nullptr);
    ~ModelSelectorWindow() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void fillModelList();
    void modelChanged();
    void act(LauncherButton button);

    std::unique_ptr<Ui::ModelSelectorWindow> ui_;
    ProcessStarter& starter_;
    Switches switches_;
    OpenOwnWindow openOwnWindow_;
};
