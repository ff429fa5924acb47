#pragma once

#include "core/progress/ListProgress.h"

#include <functional>

// How the run ends: the step that ends the program, whether the start-up sequence and the run are
// over, and what decides the exit status.
struct RunEnd {
    std::function<void()> quit;
    bool loaded = false;         // the start-up sequence has run
    bool ended = false;          // the window is unloaded: nothing runs any more
    bool couldNotWork = false;   // the program could not start or work: exit status 1
    bool endedOnRequest = false; // the user or a signal ended the run
    RunOutcome outcome;          // the lists of the run

    ExitStatus exitStatus(bool lastListStored) const
    {
        return runExitStatus(couldNotWork, endedOnRequest, outcome.everyLineStored() && lastListStored);
    }
};
