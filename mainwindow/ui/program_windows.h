#pragma once
// Creates a program's windows in its fixed order (the first created is the
// application's main window) and connects the main window to the others.

#include "shell/deliverable.h"
#include "shell/ui/program_entry.h"

class MainWindow;
class StandardProgressWindow;
class SearchByIpDialog;
class ModelSelectorWindow;
class ProcessStarter;
class SettingsProgressWindow;
class UpgradeProgressWindow;
class PasswordDialog;
class LanDeviceActions;
class WifiDeviceActions;
class UsbWindowActions;
class MgrSettingsActions;
class AdhocDialog;

struct ProgramWindows {
    ModelSelectorWindow* selector = nullptr;  // mgr's model selector
    MainWindow* mainWindow = nullptr;
    StandardProgressWindow* searchProgress = nullptr;
    SearchByIpDialog* searchByIpDialog = nullptr;
    SettingsProgressWindow* settingsProgress = nullptr;
    PasswordDialog* passwordDialog = nullptr;
    UpgradeProgressWindow* upgradeProgress = nullptr;
    LanDeviceActions* lanActions = nullptr;    // QXLanMgr: opening, upgrading, rebooting modules
    WifiDeviceActions* wifiActions = nullptr;  // KT41WMgr, QX41WMgr: opening, upgrading modules
    UsbWindowActions* usbActions = nullptr;    // KT41WMgr, QX41WMgr: ChangeSettingByUSB
    // mgr: its settings windows, network and USB.
    MgrSettingsActions* mgrSettingsActions = nullptr;
    // KT41WMgr's "Adhoc Connection" (and mgr's hidden button): created once,
    // shown modally on every request.
    AdhocDialog* adhocDialog = nullptr;
};

// The three managers: MainWindow first. mgr: its selector comes first, created
// by its entry point, then these.
ProgramWindows createProgramWindows(WindowSet& windows, ProgramContext& program);

// mgr: the model selector first (it is the application's main window), then
// the others. The selector's own-window choice shows mgr's main window with the
// caption, mode and model it hands over; closing that window closes the hidden
// selector, which ends the program.
ProgramWindows createMgrWindows(WindowSet& windows, ProgramContext& program,
                                ProcessStarter& starter);

// The whole of a manager's main(): its windows under runProgram.
int runManagerProgram(int argc, char** argv, Deliverable program);
// mgr's main(): the selector starts programs through `starter`.
int runMgrProgram(int argc, char** argv, ProcessStarter& starter);
