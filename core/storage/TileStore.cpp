/*
 * Checks a PNG held in memory by stepping from chunk to chunk after the signature and comparing
 * each stored CRC with one computed through a table built at compile time; the image data itself
 * is not decompressed.
 */
#include "core/storage/TileStore.h"

#include <array>

namespace {

// The CRC-32 PNG uses (polynomial 0xEDB88320, reflected), a byte per step from a table.
constexpr std::array<quint32, 256> crcTable = [] {
    std::array<quint32, 256> table{};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

quint32 crc32Of(const char* bytes, qsizetype size)
{
    quint32 c = 0xFFFFFFFFu;
    for (qsizetype k = 0; k < size; ++k)
        c = crcTable[(c ^ quint8(bytes[k])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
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
    // A chunk takes at least 12 bytes: length, type and CRC of 4 each around an empty body. With
    // 20 bytes left, a length up to 8 fits.
    while (data.size() - offset >= 12) {
        const quint32 length = bigEndian32(data.constData() + offset);
        if (length > quint32(data.size() - offset - 12))
            return false; // cut inside the chunk
        const char* type = data.constData() + offset + 4;
        if (first && QByteArrayView(type, 4) != "IHDR")
            return false;
        first = false;
        // The CRC covers the type and the body but not the length field.
        if (crc32Of(type, qsizetype(length) + 4) != bigEndian32(type + 4 + length))
            return false;
        if (QByteArrayView(type, 4) == "IEND")
            return true;
        offset += 12 + qsizetype(length);
    }
    return false; // no IEND
}
