#pragma once

#include "app/Desktop.h"
#include "core/errors/RuntimeError.h"

// The error box with retry: "FEHLER", two line breaks, a tab and the failure's description; critical
// icon, Retry and Cancel, the application's title. Returns true for Retry.
bool showRetryErrorBox(const RuntimeError& error);

// Runs step until it succeeds or the user chooses Cancel in the error box. True when it succeeded.
template <class Step> bool runWithRetry(Step&& step)
{
    for (;;) {
        try {
            step();
            return true;
        } catch (...) {
            if (!showRetryErrorBox(currentRuntimeError()))
                return false;
        }
    }
}
