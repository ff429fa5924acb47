#pragma once

#include "core/fetch/AreaLists.h"
#include "core/fetch/RequestFile.h"
#include "core/geo/TileArea.h"

#include <QString>
#include <QStringList>

// What the command line of orvanto-request asks for.
struct RequestToolOptions {
    enum class Action { Write, Count, Help, Version };
    Action action = Action::Write;
    QString mapType;
    GeoBox box;
    ZoomRange zooms;
    QString programDir; // absolute, ends with "/"
    QString targetDir;  // the tile tree's root, ends with "/"
    bool resume = false;
    bool wait = false;                    // --wait: until the program has finished every list written
    int waitStartSeconds = 10;            // --wait-start: how long no copy may hold the folder while it waits
    int listLimit = maxRequestPieces;     // tiles per list; smaller only for tests
    quint64 maxTiles = maxRequestedTiles; // most tiles of the area, --max-tiles
    QString error;                        // why the arguments were refused (one German line)
};

// Reads the arguments (without the program name). toolDir is the folder the tool sits in, the
// program folder when --dir is not given.
RequestToolOptions parseRequestToolOptions(const QStringList& arguments, const QString& toolDir);

// The line refusing an area of more tiles than maxTiles, naming their count; empty when the area
// holds no more. The count is the whole area's, with resume too.
QString tileLimitNotice(const RequestToolOptions& options);

QString requestToolHelp();
QString requestToolVersion();
