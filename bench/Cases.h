#pragma once

// The parts of the throughput driver. Each prints its tables and adds its targets; false when its
// server could not be set up (said on standard error).

#include "Options.h"
#include "Report.h"

#include <QTextStream>

// latency, long, longlist: the sample tile server at 0, 20 and 100 ms, the 32767-tile list and lists of
// up to a million tiles.
bool runTileServerCases(const Options& options, Targets& targets, QTextStream& out);

// nginx, https, jpeg, refresh: a real nginx serving tile trees the bench writes, at 0 ms.
bool runNginxCases(const Options& options, Targets& targets, QTextStream& out);
