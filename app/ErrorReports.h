#pragma once

#include "core/text/RuntimeError.h"
#include "app/Ui.h"

// The error box with retry: "FEHLER", two line breaks, a tab and the failure's description; critical
// icon, Retry and Cancel, the application's title. Returns true for Retry.
bool ShowRetryErrorBox(const RuntimeError& error);

// Runs step until it succeeds or the user chooses Cancel in the error box. True when it succeeded.
template <class Step> bool RunWithRetry(Step&& step)
{
    for (;;) {
        try {
            step();
            return true;
        } catch (...) {
            if (!ShowRetryErrorBox(currentRuntimeError()))
                return false;
        }
    }
}
