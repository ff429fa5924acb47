/*
 * Turns the three option texts into one checked TileFormat, from which each tile's encoding and
 * the package's format name are then derived. The kind is settled first because quality and
 * background are refused for kinds that do not use them, and the first failing check ends the
 * parsing.
 */
#include "core/tiles/TileFormat.h"

#include <QRegularExpression>

std::optional<TileFormat> parseTileFormat(const QString& format, const QString& quality,
                                          const QString& background, QString* error)
{
    // Writes through error unconditionally, so it must not be null; on success *error stays
    // untouched.
    const auto refuse = [error](const QString& reason) {
        *error = reason;
        return std::nullopt;
    };
    TileFormat result;
    const QString name = format.trimmed().toLower();
    if (name.isEmpty() || name == u"png")
        result.kind = TileFormat::Kind::Png;
    else if (name == u"jpg" || name == u"jpeg")
        result.kind = TileFormat::Kind::Jpeg;
    else if (name == u"webp")
        result.kind = TileFormat::Kind::Webp;
    else
        return refuse(QStringLiteral("Unbekanntes Kachelformat \"%1\" (png, jpg oder webp)").arg(format));
    if (!quality.isEmpty()) {
        static const QRegularExpression digits(QStringLiteral("^\\d{1,3}$"));
        // The pattern refuses a sign that toInt() would accept, as in "+85"; the range check
        // catches 0 and 101 to 999.
        const int value = quality.trimmed().toInt();
        if (!digits.match(quality.trimmed()).hasMatch() || value < 1 || value > 100)
            return refuse(
                QStringLiteral("Die Qualität muss eine ganze Zahl von 1 bis 100 sein: \"%1\"").arg(quality));
        // Also reached when no format was given, since an empty name means PNG.
        if (result.kind == TileFormat::Kind::Png)
            return refuse(QStringLiteral("--quality gilt nur mit --format jpg oder webp"));
        result.quality = value;
    }
    if (!background.isEmpty()) {
        static const QRegularExpression colour(QStringLiteral("^#?([0-9a-fA-F]{6})$"));
        const QRegularExpressionMatch match = colour.match(background.trimmed());
        if (!match.hasMatch())
            return refuse(QStringLiteral("Die Hintergrundfarbe muss #RRGGBB sein, etwa #ffffff: \"%1\"")
                              .arg(background));
        if (result.kind != TileFormat::Kind::Jpeg)
            return refuse(QStringLiteral("--background gilt nur mit --format jpg"));
        // The group leaves out the #, so "#ff8000" gives 0xff8000. Six hex digits fit in 32 bits.
        result.background = match.captured(1).toUInt(nullptr, 16);
    }
    return result;
}

TileEncoding encodingFor(const TileFormat& format, bool transparent)
{
    switch (format.kind) {
    case TileFormat::Kind::Png:
        return TileEncoding::Copy;
    case TileFormat::Kind::Webp:
        return TileEncoding::Webp;
    case TileFormat::Kind::Jpeg:
        if (!transparent)
            return TileEncoding::Jpeg;
        return format.background ? TileEncoding::JpegOnBackground : TileEncoding::Copy;
    }
    return TileEncoding::Copy;
}

QString metadataFormat(const TileFormat& format)
{
    // Names the chosen kind, although encodingFor() can leave transparent tiles of a jpg package
    // as PNG copies.
    switch (format.kind) {
    case TileFormat::Kind::Jpeg:
        return QStringLiteral("jpg");
    case TileFormat::Kind::Webp:
        return QStringLiteral("webp");
    case TileFormat::Kind::Png:
        break;
    }
    return QStringLiteral("png");
}
