#pragma once

#include "engine/exportcontext.h"
#include "host/base/messages.h"
#include "support/demoworld.h"
#include "support/recordingscreen.h"
#include "support/scripteddialogs.h"

namespace xpl::test {

// The engine without the form: the demo world hosted in this process, the scripted dialogs, a
// recording screen on the export folder and December 2026, and a context over it with the
// screen's message table and progress step. activate() does what the screen's first activation
// does.
class EngineFixture : public DemoWorld
{
public:
    explicit EngineFixture(const Options &options = {});

    // Connects to the server, loads the general parameters and the remembered folder, and sets
    // the region and buyer selections to "T".
    void activate();

    ScriptedDialogs dialogs;
    RecordingScreen screen;
    TMessages messages;
    ExportContext ctx;
};

} // namespace xpl::test
