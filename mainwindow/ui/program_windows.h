#pragma once
// Creates a program's windows in its fixed order (the first created is the
// application's main window) and connects the main window to the others.

#include "shell/deliverable.h"
#include "shell/ui/program_entry.h"

class TmainForm;
class TudpPrgForm;
class TsIPDlg;
class TForm3;
class ProcessStarter;
class TtcpPrgForm;
class TupgradePrgForm;
class TPasswordDlg;
class LanDeviceActions;

struct ProgramWindows {
    TForm3* form3 = nullptr;  // mgr's model selector
    TmainForm* mainForm = nullptr;
    TudpPrgForm* udpPrgForm = nullptr;
    TsIPDlg* sIPDlg = nullptr;
    TtcpPrgForm* tcpPrgForm = nullptr;
    TPasswordDlg* passwordDlg = nullptr;
    TupgradePrgForm* upgradePrgForm = nullptr;
    LanDeviceActions* lanActions = nullptr;  // QXLanMgr: opening and rebooting modules
};

// The three managers: TmainForm first. mgr: its selector comes first, created
// by its entry point, then these.
ProgramWindows createProgramWindows(WindowSet& windows, Deliverable program);

// mgr: the model selector first (it is the application's main window), then
// the others. The selector's own-window choice shows mgr's main window with the
// caption, mode and model it hands over; closing that window closes the hidden
// selector, which ends the program.
ProgramWindows createMgrWindows(WindowSet& windows, ProcessStarter& starter);
