#pragma once

#include <QByteArray>
#include <QString>

// Small real images for tile servers in tests: a PNG or JPEG of 16 x 16 pixels whose colour depends on
// the path, so each tile's content is distinct.
QByteArray tileImage(const QString& path, const char* format = "PNG");
