#pragma once

#include "core/geo/TileArea.h"

#include <QByteArray>
#include <QList>
#include <QString>

// What the map window learns from gettiles.failed: which tiles of its requests failed, and why.

struct FailedTile {
    TileNumber tile;
    QString reason; // as the file gives it: "URL answer; URL answer" or a reason of its own
};

// The lines of gettiles.failed that name a tile of mapType; other lines (another map type, a refused
// line that names no tile) are passed over.
QList<FailedTile> readFailedTiles(const QByteArray& text, const QString& mapType);

// A reason as one short German phrase: the last server's answer and its host ("HTTP 404 bei
// tiles.example"); a reason that names no server stays as it is.
QString shortReason(const QString& reason);

struct ReasonCount {
    quint64 tiles = 0;
    QString reason; // short form
    bool operator==(const ReasonCount& other) const = default;
};
// The reasons of failed tiles in their short forms, each with how many tiles failed so: the most
// frequent first, equal counts by their text.
QList<ReasonCount> countReasons(const QList<QString>& reasons);
// "160 × HTTP 404 bei tiles.example", with German digit grouping.
QString reasonCountText(const ReasonCount& count);
