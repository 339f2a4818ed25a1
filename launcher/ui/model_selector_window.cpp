#include "launcher/ui/model_selector_window.h"

#include <QShowEvent>
#include <QSignalBlocker>

#include "shell/message_boxes.h"
#include "ui_model_selector_window.h"

namespace {
QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
}  // namespace

ModelSelectorWindow::ModelSelectorWindow(ProcessStarter& starter, const Switches& switches,
                                         OpenOwnWindow openOwnWindow, QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::ModelSelectorWindow>()),
      starter_(starter),
      switches_(switches),
      openOwnWindow_(std::move(openOwnWindow)) {
    ui_->setupUi(this);
    connect(ui_->CMB_DeviceList, &QComboBox::currentIndexChanged, this,
            [this] { CMB_DeviceListChange(); });
    connect(ui_->Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(ui_->Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

ModelSelectorWindow::~ModelSelectorWindow() = default;

void ModelSelectorWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A restore from the minimised state is no new show of the selector.
    if (!event->spontaneous()) FormShow();
}

void ModelSelectorWindow::FormShow() {
    const std::optional<char> stored = readModelFileCharacter();
    {
        // Filling and preselecting is not a choice of the user: the list-change
        // step runs below only when a choice was remembered.
        const QSignalBlocker block(ui_->CMB_DeviceList);
        ui_->CMB_DeviceList->clear();
        for (std::string_view model : kLauncherModels)
            ui_->CMB_DeviceList->addItem(toQString(model));
        ui_->CMB_DeviceList->setCurrentIndex(readRememberedModel());
    }
    if (stored) {
        ui_->Label_model->setText(QString(QChar::fromLatin1(*stored)));
        CMB_DeviceListChange();
    }
    setWindowTitle(toQString(launcherCaption));
}

void ModelSelectorWindow::CMB_DeviceListChange() {
    const int index = ui_->CMB_DeviceList->currentIndex();
    if (index < 0 || index >= kLauncherModelCount) return;
    ui_->Button1->setEnabled(launcherButtonEnabled(index, LauncherButton::Lan));
    ui_->Button2->setEnabled(launcherButtonEnabled(index, LauncherButton::WiFi));
    if (!rememberModel(index)) messageBoxes().error(kSaveModelFailedText, BoxIcon::Error);
}

void ModelSelectorWindow::Button1Click() {
    act(LauncherButton::Lan);
}

void ModelSelectorWindow::Button2Click() {
    act(LauncherButton::WiFi);
}

void ModelSelectorWindow::act(LauncherButton button) {
    const int index = ui_->CMB_DeviceList->currentIndex();
    if (index < 0 || index >= kLauncherModelCount) return;
    const LauncherAction& action = launcherAction(index, button);
    if (const auto* start = std::get_if<LauncherStart>(&action)) {
        const StartCommand cmd = startCommand(*start, switches_, managerProgramDirectory());
        starter_.start(cmd.path, cmd.args);
        close();
    } else if (const auto* own = std::get_if<LauncherOwnWindow>(&action)) {
        hide();
        if (openOwnWindow_)
            openOwnWindow_(toQString(own->caption), own->crossNetMode, toQString(own->model));
    }
}
