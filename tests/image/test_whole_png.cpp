// The check run on every tile before it is stored: a PNG file as a whole, or not, on real PNGs made
// by Qt's encoder and changed one way at a time.
#include "core/storage/TileStore.h"
#include "support/TileImages.h"

#include <QtEndian>
#include <QtTest>

namespace {

// Builds small PNG byte arrays, damages or rearranges them in one respect each, and checks the
// verdict of isWholePng on the result. The chunk walker finds the offsets in an encoded tile, and
// the editing helpers return altered copies for the rows of a data-driven test. A second test cuts
// the same kind of tile at each possible length.
struct Chunk {
    qsizetype offset = 0; // of its length field
    quint32 length = 0;
    QByteArray type;
};

// The chunks of a PNG known to be whole.
QList<Chunk> chunksOf(const QByteArray& png)
{
    QList<Chunk> chunks;
    qsizetype offset = PngSignature().size();
    // A chunk takes 12 bytes besides its data: 4 of length, 4 of type and 4 of CRC. With the
    // 8-byte signature, an IHDR of 13 data bytes starts at 8 and the next chunk at 8 + 12 + 13 =
    // 33. Lengths are not checked here, so the input must be whole.
    while (offset + 12 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + offset);
        chunks.append({offset, length, png.mid(offset + 4, 4)});
        offset += 12 + qsizetype(length);
    }
    return chunks;
}

// Returns the first chunk of that type and ends the program when there is none, so callers can use
// the offset unchecked.
Chunk chunk(const QByteArray& png, const char* type)
{
    for (const Chunk& c : chunksOf(png))
        if (c.type == type)
            return c;
    qFatal("no %s chunk", type);
}

// PNG's CRC-32, bit by bit.
quint32 crcOf(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        // The cast keeps bytes above 0x7f from being sign-extended where char is signed, which
        // would flip the upper 24 bits of the register too.
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (crc & 1 ? 0xedb88320u : 0);
    }
    return ~crc;
}

// A chunk with its length and a matching CRC.
QByteArray chunkBytes(const QByteArray& type, const QByteArray& data)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), bytes.data());
    // The CRC covers type and data but not the length field.
    const QByteArray body = type + data;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crcOf(body), crc.data());
    return bytes + body + crc;
}

// Takes the array by value, so the caller's PNG stays intact for the next row. The stored CRC is
// left as it was.
QByteArray withLength(QByteArray png, const Chunk& c, quint32 length)
{
    qToBigEndian<quint32>(length, png.data() + c.offset);
    return png;
}

QByteArray flipped(QByteArray png, qsizetype at)
{
    png[at] = char(png.at(at) ^ 0x01);
    return png;
}

QByteArray smallPng()
{
    return noiseTile(3, 4);
}

} // namespace

class TestWholePng : public QObject {
    Q_OBJECT

private slots:
    void whole_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("whole");
        const QByteArray png = smallPng();
        const Chunk ihdr = chunk(png, "IHDR");
        const Chunk idat = chunk(png, "IDAT");
        const Chunk iend = chunk(png, "IEND");
        // The CRC follows 4 bytes of length, 4 of type and the data; adding 3 reaches its last
        // byte.
        const qsizetype idatCrc = idat.offset + 8 + idat.length;
        // The explicit size keeps the zero byte between keyword and text: 7 + 1 + 5 = 13. Without
        // it the array would end after "Comment".
        const QByteArray text = chunkBytes("tEXt", QByteArray("Comment\0noise", 13));
        const QByteArray withoutIend = png.left(iend.offset);

        QTest::newRow("as encoded") << png << true;
        QTest::newRow("larger tile") << noiseTile(5, 64) << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("signature only") << PngSignature() << false;
        QTest::newRow("signature byte changed") << flipped(png, 1) << false;
        QTest::newRow("IHDR CRC wrong") << flipped(png, ihdr.offset + 8 + ihdr.length) << false;
        QTest::newRow("IDAT CRC wrong") << flipped(png, idatCrc + 3) << false;
        QTest::newRow("IDAT data byte changed") << flipped(png, idat.offset + 8) << false;
        QTest::newRow("IEND CRC wrong") << flipped(png, iend.offset + 8) << false;
        QTest::newRow("IDAT length one more") << withLength(png, idat, idat.length + 1) << false;
        QTest::newRow("IDAT length one less") << withLength(png, idat, idat.length - 1) << false;
        QTest::newRow("IDAT length zero") << withLength(png, idat, 0) << false;
        // In a 100-byte file with IDAT at 33, a length of 55 would end the chunk exactly at 100,
        // so this row gives 56.
        QTest::newRow("IDAT length reaching one past the end")
            << withLength(png, idat, quint32(png.size() - idat.offset - 12 + 1)) << false;
        QTest::newRow("IDAT length 2^31") << withLength(png, idat, 0x80000000u) << false;
        // Added to 12 in 32 bits, this length would wrap round to 11 and seem to fit.
        QTest::newRow("IDAT length 2^32 - 1") << withLength(png, idat, 0xffffffffu) << false;
        QTest::newRow("IEND length oversized") << withLength(png, iend, 0xffffffffu) << false;
        QTest::newRow("IEND missing") << withoutIend << false;
        // The added chunk has a matching CRC, so the absent IEND is the only reason to refuse this
        // one.
        QTest::newRow("IEND missing, a whole chunk in its place") << withoutIend + text << false;
        QTest::newRow("IEND missing, junk in its place") << withoutIend + QByteArray(12, 'x') << false;
        QTest::newRow("IEND first, before IHDR")
            << PngSignature() + png.mid(iend.offset) + png.mid(ihdr.offset, iend.offset - ihdr.offset)
            << false;
        QTest::newRow("a chunk before IHDR")
            << PngSignature() + text + png.mid(PngSignature().size()) << false;
        QTest::newRow("a whole chunk before IEND") << withoutIend + text + png.mid(iend.offset) << true;
        // The check ends at IEND: what follows it is not looked at.
        QTest::newRow("trailing bytes") << png + QByteArray("trailing") << true;
        QTest::newRow("trailing chunk") << png + text << true;
        // Six bytes hold the length and only half of the type.
        QTest::newRow("trailing half chunk") << png + png.mid(idat.offset, 6) << true;
    }

    void whole()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, whole);
        QCOMPARE(isWholePng(data), whole);
    }

    // A tile cut anywhere, as by a broken connection, is never taken as whole.
    void cutAtEveryOffset()
    {
        const QByteArray png = smallPng();
        // Shows that the uncut tile passes, so the refusals below come from the cut alone.
        QVERIFY(isWholePng(png));
        for (qsizetype size = 0; size < png.size(); ++size)
            QVERIFY2(!isWholePng(png.left(size)), qPrintable(QStringLiteral("cut to %1 bytes").arg(size)));
    }
};

QTEST_GUILESS_MAIN(TestWholePng)
#include "test_whole_png.moc"
