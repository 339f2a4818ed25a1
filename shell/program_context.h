#pragma once
// What a program knows about itself once it has started: which program it is,
// the switches it was started with, the site's settings and its trace log.
// Built once at start-up (mgrctl builds one per command) and handed to the
// windows, which pass on what a worker needs in its job and context; nothing
// deeper reads process-wide state.

#include "shell/deliverable.h"
#include "shell/site_settings.h"
#include "shell/switches.h"
#include "shell/trace_log.h"

struct ProgramContext {
    Deliverable program;
    // usbMode may be forced on later by the Wi-Fi managers.
    Switches switches;
    SiteSettings site;
    TraceLog* trace = nullptr;  // the program's trace log (closed unless a candidate exists)
};
