#pragma once

#include <QString>

// Standard error on a terminal, without a display: one line that updates in place stands in for the
// log entries of tiles that arrive, and every other entry stays a line of its own above it.

// The updating line: "1.234 von 21.845 Kacheln, 812/s, noch 0:21"; rate and time left only once the
// rate is known (above zero).
QString terminalProgressText(int done, int total, double perSecond);

// True for a log entry the updating line stands in for: a tile stored, converted and stored, or kept
// unchanged ("3-/data/osm/osm/5/17/11.png", "3- Bild konvertiert - …", "3- unverändert - …",
// "- unverändert - …"). Every other entry is shown as a line.
bool isTileArrivalEntry(const QString& logEntry);
