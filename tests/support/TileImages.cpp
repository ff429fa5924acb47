/*
 * Takes the low 24 bits of the path's hash as the colour, so 0x12345678 would give 0x345678, and
 * encodes the image in memory.
 */
#include "support/TileImages.h"

#include <QBuffer>
#include <QImage>

QByteArray tileImage(const QString& path, const char* format)
{
    const size_t hash = qHash(path);
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(static_cast<QRgb>(hash & 0xffffff)));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}
