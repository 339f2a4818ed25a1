#pragma once
// A program's context for window tests: default switches, the built-in site
// settings (no mgr.ini is read) and no trace log.

#include "shell/program_context.h"

inline ProgramContext testProgram(Deliverable program) {
    return {program, Switches{}, defaultSiteSettings(), nullptr};
}
