/*
 * Builds tile paths from a job's text fields and checks PNG data by walking its chunks from the
 * signature to IEND, without decoding the image.
 */
#include "core/transfer/TileStore.h"

#include <zlib.h>

QString TileDir(const QString& targetDir, const TileJob& job)
{
    // targetDir is joined as it stands, so it must already end in a slash.
    return targetDir + job.MapType + u'/' + job.Zoom + u'/' + job.TileX + u'/';
}

QString TileFile(const QString& targetDir, const TileJob& job)
{
    return TileDir(targetDir, job) + job.TileY + QStringLiteral(".png");
}

namespace {

// zlib's CRC-32 is the one PNG uses, and reads several bytes per step.
quint32 crc32Of(const char* bytes, qsizetype size)
{
    return quint32(crc32_z(0, reinterpret_cast<const Bytef*>(bytes), z_size_t(size)));
}

quint32 bigEndian32(const char* bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

} // namespace

bool isWholePng(const QByteArray& data)
{
    if (!isPngData(data))
        return false;
    qsizetype offset = PngSignature().size();
    bool first = true;
    // The smallest chunk takes 12 bytes: length, type and CRC, 4 each.
    while (data.size() - offset >= 12) {
        const quint32 length = bigEndian32(data.constData() + offset);
        if (length > quint32(data.size() - offset - 12))
            return false; // cut inside the chunk
        const char* type = data.constData() + offset + 4;
        if (first && QByteArrayView(type, 4) != "IHDR")
            return false;
        first = false;
        // The CRC covers the 4 type bytes and the data, but not the length field.
        if (crc32Of(type, qsizetype(length) + 4) != bigEndian32(type + 4 + length))
            return false;
        // Bytes after IEND are not looked at.
        if (QByteArrayView(type, 4) == "IEND")
            return true;
        offset += 12 + qsizetype(length);
    }
    return false; // no IEND
}
