#pragma once

#include <QString>
#include <QStringList>

// What the map shows beside the tiles: a scale bar and the map type's attribution.

struct ScaleBar {
    int pixels = 0; // length on the screen
    QString label;  // "500 m", "2 km", with German digit grouping
};
// The longest bar of 1, 2 or 5 times a power of ten metres that fits in maxPixels at the latitude
// shown (Web Mercator stretches lengths away from the equator).
ScaleBar scaleBarFor(double latitude, int zoom, int maxPixels);

// The attribution shown on the map: a package's own (its HTML markup removed), else the hosts of the
// servers that deliver the map type ("Kacheln: a.example, b.example"); empty when there is neither.
QString attributionText(const QString& packageAttribution, const QStringList& serverUrls);
