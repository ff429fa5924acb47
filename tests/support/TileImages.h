#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

// Small real images for tile servers and tile trees in tests.

// A PNG or JPEG of 16 x 16 pixels whose colour depends on the path, so each tile's content is distinct.
QByteArray tileImage(const QString& path, const char* format = "PNG");
// A PNG of one colour, size x size pixels; with an alpha channel for a colour that is not opaque.
QByteArray solidTile(QColor colour, int size = 256);
// Pixels of noise that does not compress; the same for the same seed.
QImage noiseImage(quint32 seed, QSize size);
// noiseImage as a PNG of size x size pixels, about 3 bytes a pixel.
QByteArray noiseTile(quint32 seed, int size = 256);
