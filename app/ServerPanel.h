#pragma once

#include "core/fetch/RequestFileWatch.h"

#include <QByteArray>
#include <QPointer>
#include <QStringList>

class Form2;

// A scheduling pass looks at the INI for another program's change at most this often: during a list
// passes follow each other within microseconds, and a look costs a stat and a time-zone lookup.
constexpr qint64 iniLookIntervalMs = 100;

// The server panel's own bookkeeping: the add-server dialog while it is prepared or open, and whether
// a refresh of the lines' tooltips is queued; the INI as the window last read or wrote it, so that a
// change another program made is seen (servers, settings) and kept.
struct ServerPanelState {
    QPointer<Form2> dialog;
    bool dialogOpen = false;
    bool tooltipRefreshQueued = false;
    bool iniSeen = false;
    RequestFileStamp iniStamp;
    QByteArray iniText;        // the profile engine's text of the file as last read
    QStringList storedLines;   // the server lines as last read or written
    qint64 iniLookedAtMs = -1; // when a scheduling pass last looked at the file
};
