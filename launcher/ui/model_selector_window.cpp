/*
 * Drives the model selector: each non-spontaneous show refills the model list from kLauncherModels
 * and preselects the remembered model. Every selection change sets the two buttons from the
 * launcher table and rewrites "modelno.dat". A button press either starts a manager program and
 * closes the selector, or hides it and hands over to the main window callback.
 */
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
    // Any index change, including the one fillModelList triggers itself, also rewrites the
    // remembered model.
    connect(ui_->modelList, &QComboBox::currentIndexChanged, this, [this] { modelChanged(); });
    connect(ui_->lanButton, &QPushButton::clicked, this, [this] { act(LauncherButton::Lan); });
    connect(ui_->wifiButton, &QPushButton::clicked, this, [this] { act(LauncherButton::WiFi); });
}

ModelSelectorWindow::~ModelSelectorWindow() = default;

void ModelSelectorWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A restore from the minimised state is no new show of the selector.
    if (!event->spontaneous()) fillModelList();
}

void ModelSelectorWindow::fillModelList() {
    // Read before the list is filled; it decides whether modelChanged runs at all.
    const std::optional<char> stored = readModelFileCharacter();
    {
        // Filling and preselecting is not a choice of the user: the list-change
        // step runs below only when a choice was remembered.
        const QSignalBlocker block(ui_->modelList);
        ui_->modelList->clear();
        for (std::string_view model : kLauncherModels) ui_->modelList->addItem(toQString(model));
        // A stored non-digit such as 'x' preselects index 6; stored is still set, so the label
        // shows 'x' and modelChanged rewrites the file as "6".
        ui_->modelList->setCurrentIndex(readRememberedModel());
    }
    // With no file, modelChanged does not run, so the file is not created and the buttons keep
    // their current state.
    if (stored) {
        ui_->rememberedModelLabel->setText(QString(QChar::fromLatin1(*stored)));
        modelChanged();
    }
    setWindowTitle(toQString(launcherCaption));
}

void ModelSelectorWindow::modelChanged() {
    const int index = ui_->modelList->currentIndex();
    // Guards against -1 from an empty list.
    if (index < 0 || index >= kLauncherModelCount) return;
    ui_->lanButton->setEnabled(launcherButtonEnabled(index, LauncherButton::Lan));
    ui_->wifiButton->setEnabled(launcherButtonEnabled(index, LauncherButton::WiFi));
    // The buttons are already updated when the write fails; only the error box reports it.
    if (!rememberModel(index)) messageBoxes().error(kSaveModelFailedText, BoxIcon::Error);
}

void ModelSelectorWindow::act(LauncherButton button) {
    const int index = ui_->modelList->currentIndex();
    if (index < 0 || index >= kLauncherModelCount) return;
    const LauncherAction& action = launcherAction(index, button);
    // A LauncherDisabled action does nothing.
    if (const auto* start = std::get_if<LauncherStart>(&action)) {
        const StartCommand cmd = startCommand(*start, switches_, managerProgramDirectory());
        starter_.start(cmd.path, cmd.args);
        close();
    } else if (const auto* own = std::get_if<LauncherOwnWindow>(&action)) {
        hide();
        // Without a callback the selector just stays hidden.
        if (openOwnWindow_)
            openOwnWindow_(toQString(own->caption), own->crossNetMode, toQString(own->model));
    }
}
