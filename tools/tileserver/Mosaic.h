#pragma once

#include <QString>

struct MosaicResult {
    int tiles = 0;   // tiles placed
    int columns = 0; // tiles across (x) ...
    int rows = 0;    // ... and down (y)
    QString error;
};

// Joins the tiles of one zoom level, zoomDir/x/y.png, into one image (x to the right, y downwards,
// missing tiles grey) and writes it as PNG to out.
MosaicResult writeMosaic(const QString& zoomDir, const QString& out);
