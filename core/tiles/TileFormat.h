#pragma once

#include <QString>
#include <optional>

// The tile format of a package: the tree's PNGs copied as they are, or re-encoded as JPEG or WebP.
struct TileFormat {
    enum class Kind { Png, Jpeg, Webp } kind = Kind::Png;
    int quality = 85;                  // 1..100, for JPEG and WebP
    std::optional<quint32> background; // 0xRRGGBB a transparent tile is laid on for JPEG

    bool operator==(const TileFormat&) const = default;
};

// The options --format (png, jpg, jpeg, webp), --quality and --background (#RRGGBB); empty texts were
// not given. nullopt and a German reason in *error when they cannot be used together.
std::optional<TileFormat> parseTileFormat(const QString& format, const QString& quality,
                                          const QString& background, QString* error);

// What becomes of one tile of the tree. A tile with transparent pixels stays PNG for JPEG, which has
// none, unless a background is given; WebP keeps the transparency.
enum class TileEncoding { Copy, Jpeg, JpegOnBackground, Webp };
TileEncoding encodingFor(const TileFormat& format, bool transparent);

// The package's metadata value "format": png, jpg or webp.
QString metadataFormat(const TileFormat& format);
