#pragma once

#include <QPointer>

class Form2;

// The server panel's own bookkeeping: the add-server dialog while it is prepared or open, and whether
// a refresh of the lines' tooltips is queued.
struct ServerPanelState {
    QPointer<Form2> dialog;
    bool dialogOpen = false;
    bool tooltipRefreshQueued = false;
};
