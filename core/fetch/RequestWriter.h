#pragma once

#include "core/geo/TileArea.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Writing request lists for a copy of the program that works in a program folder (a path ending
// with "/").

// The request file the program reads from programDir.
QString requestFilePath(const QString& programDir);

// Why mapType cannot stand first on a request line (the program would refuse the line or read
// another map type from it); empty when it can.
QString mapTypeProblem(const QString& mapType);

// The request lines "mapType zoom x y" of the tiles, each ended by a line feed.
QByteArray requestListText(const QString& mapType, const QList<TileNumber>& tiles);

// Puts text in place as the request file in one step (a temporary file beside it, then a rename),
// so the program never reads half a list, and only while no request file is there: false, and
// nothing written, while the previous list is still there. Throws RuntimeError when it cannot write.
bool writeRequestList(const QString& programDir, const QByteArray& text);

// True once the program has deleted the previous list (no request file is there).
bool previousListTaken(const QString& programDir);
