#pragma once

// The tile lists nginx serves, made by the bench: 256 x 256 map-like PNGs (areas, buildings, roads
// with casings, labels, antialiased) and photo-like JPEGs (fractal noise with grain, quality 85), and
// the single-thread rate of converting the JPEGs as the program does.

#include "BenchSupport.h"

#include <QByteArray>
#include <QList>
#include <QString>

QByteArray mapLikePng(int seed);
QByteArray photoLikeJpeg(int seed);

struct TreeFigures {
    bool ok = false;
    int files = 0;
    qint64 bytes = 0;
    double meanKb() const { return files > 0 ? bytes / 1024.0 / files : 0; }
};
// Tile k stored as root/zoom/x/y.png with make(k), on every core. The program's URLs end in .png,
// so a JPEG tree holds JPEG data under .png names (nginx sends them as image/jpeg).
TreeFigures writeTree(const QString& root, const QList<Tile>& tiles, QByteArray (*make)(int));

// Every file of the tree read into memory, in the order of tiles.
QList<QByteArray> readTree(const QString& root, const QList<Tile>& tiles);

// Decodes each image and stores it as PNG in dir with convertDataToPng (image/PngConversion.h), one
// after the other on this thread; conversions per second, 0 when one failed.
double singleThreadConversionRate(const QList<QByteArray>& images, const QString& dir);
