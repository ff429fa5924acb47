#pragma once

#include "core/geo/TileArea.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class TileIndex;

// An area picked in the map window: a box and the zoom levels to fetch it at.
struct AreaChoice {
    GeoBox box;
    ZoomRange zooms;
};

// The box from the four fields West, South, East, North (a ',' counts as the decimal point) and the
// zoom range; nullopt and a German reason in *error when either cannot be used.
std::optional<AreaChoice> readAreaChoice(const QStringList& fields, int minZoom, int maxZoom, QString* error);

// The four fields of a box, as readAreaChoice reads them back.
QStringList areaFields(const GeoBox& box);

// Tiles of the area at one zoom, and how many of them the tree holds.
struct AreaCount {
    int zoom = 0;
    quint64 tiles = 0;
    quint64 present = 0;
};
QList<AreaCount> countArea(TileIndex& index, const AreaChoice& area);
AreaCount totalOf(const QList<AreaCount>& counts);
