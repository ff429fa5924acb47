/*
 * Paints small images in memory and encodes them through one helper, which saves into a byte array
 * by way of a QBuffer.
 */
#include "support/TileImages.h"

#include <QBuffer>
#include <QRandomGenerator>

namespace {

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

QByteArray tileImage(const QString& path, const char* format)
{
    // The low 24 bits of the hash become red, green and blue, so the same path gives the same
    // colour again.
    const size_t hash = qHash(path);
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(static_cast<QRgb>(hash & 0xffffff)));
    return encoded(image, format);
}

QByteArray solidTile(QColor colour, int size)
{
    // Alpha 255 takes RGB32 and gives a PNG without an alpha channel; 254 already takes ARGB32.
    QImage image(size, size, colour.alpha() < 255 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(colour);
    return encoded(image, "PNG");
}

QImage noiseImage(quint32 seed, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator generator(seed);
    for (int y = 0; y < size.height(); ++y) {
        // RGB32 wants 0xff in the top byte, so the generator fills only the other three.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = 0xff000000u | (generator.generate() & 0xffffffu);
    }
    return image;
}

QByteArray noiseTile(quint32 seed, int size)
{
    return encoded(noiseImage(seed, QSize(size, size)), "PNG");
}
