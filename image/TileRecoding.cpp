/*
 * Recodes a stored PNG tile into the format asked for. Only formats other than PNG are decoded;
 * whether a pixel is transparent then helps encodingFor() choose the encoding. An empty result
 * means that decoding or encoding failed.
 */
#include "image/TileRecoding.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace {

bool hasTransparentPixel(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return false;
    // In ARGB32 every pixel is one QRgb with its own alpha, so the cast below holds for palette
    // images too.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) != 255)
                return true;
        }
    }
    return false;
}

QByteArray encoded(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality))
        return {};
    return bytes;
}

} // namespace

QByteArray recodeTile(QByteArrayView png, const TileFormat& format)
{
    // Returned undecoded, so the bytes are not checked here.
    if (format.kind == TileFormat::Kind::Png)
        return png.toByteArray();
    const QImage image = QImage::fromData(png, "PNG");
    if (image.isNull())
        return {};
    switch (encodingFor(format, hasTransparentPixel(image))) {
    case TileEncoding::Copy:
        return png.toByteArray();
    case TileEncoding::Jpeg:
        return encoded(image.convertToFormat(QImage::Format_RGB32), "JPEG", format.quality);
    case TileEncoding::JpegOnBackground: {
        // JPEG has no alpha channel, so the tile is painted over an opaque background first.
        // format.background must be set for this encoding.
        QImage laid(image.size(), QImage::Format_RGB32);
        laid.fill(QColor::fromRgb(QRgb(*format.background)));
        QPainter painter(&laid);
        painter.drawImage(0, 0, image);
        // Ends painting before laid is read by the encoder.
        painter.end();
        return encoded(laid, "JPEG", format.quality);
    }
    case TileEncoding::Webp:
        return encoded(image, "WEBP", format.quality);
    }
    return {};
}
