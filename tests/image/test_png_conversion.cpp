/*
 * Checks the conversion of an image file to PNG by its return value, its exact log lines and the
 * files left in the folder. A test draws a picture with fixture, turns it into file bytes with
 * encode, stores them in a temporary folder of its own and hands ConvertToPng a Log to fill.
 * ConvertToPng returns true for a failure, whereas SavePictureAsPng returns true for success. The
 * remaining tests cover the start-up call, the status texts and the encoder lookup, which need no
 * files.
 */
#include "image/PngConversion.h"
#include "support/FileContent.h"
#include "support/FileSizeLimit.h"
#include "support/RandomBytes.h"
#include "support/TileImages.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

const QByteArray PngSignature("\x89PNG\r\n\x1a\n", 8);
// Written to the target before a conversion, so that a comparison afterwards shows whether the
// older file was touched.
const QByteArray oldTile = "old tile bytes that must survive a failed conversion\n";

// A picture with a few flat colours, so that palette formats keep it exactly.
QImage fixture(QSize size)
{
    // The lossless comparison converts the stored picture to this same format, since QImage
    // equality also compares formats.
    QImage image(size, QImage::Format_RGB32);
    // Integer division makes squares of 8 by 8 pixels: (0,0) gives 0 and is blue, (8,0) gives 1
    // and is red, (8,8) gives 2 and is blue again.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, ((x / 8 + y / 8) % 2) ? qRgb(200, 30, 30) : qRgb(20, 20, 220));
    return image;
}

// Qt has no GIF writer: a two-colour GIF whose LZW stream sends a clear code before every pixel,
// so each code is a plain 3-bit palette index.
QByteArray encodeGif(const QImage& image)
{
    // GIF stores its 16-bit numbers low byte first: a width of 300 (0x012c) becomes 2c 01.
    auto le16 = [](QByteArray& out, int value) {
        out.append(char(value & 0xff));
        out.append(char((value >> 8) & 0xff));
    };
    QByteArray gif("GIF89a");
    le16(gif, image.width());
    le16(gif, image.height());
    // The length is given because the data holds zero bytes, at which an append of a plain C
    // string would stop.
    gif.append("\x91\x00\x00", 3); // global palette of 4 colours
    // Entries 0 and 1 are the two colours of fixture, in the order in which the codes below pick
    // them. Change them together with fixture and with the colour test in the pixel loop.
    gif.append("\x14\x14\xdc\xc8\x1e\x1e\x00\x00\x00\x00\x00\x00", 12);
    gif.append('\x2c');
    le16(gif, 0);
    le16(gif, 0);
    le16(gif, image.width());
    le16(gif, image.height());
    gif.append('\x00');
    // A minimum code size of 2 makes 4 the clear code and 5 the end code, and lets the codes start
    // 3 bits wide.
    gif.append('\x02'); // LZW minimum code size

    QByteArray codes;
    quint32 bits = 0;
    int bitCount = 0;
    // Packs 3-bit codes from the lowest bit up and hands out each full byte. Codes 4, 1, 4 make 4
    // + (1 << 3) + (4 << 6) = 268 in 9 bits: byte 0x0c goes out and one set bit waits for the next
    // code.
    auto put = [&](int code) {
        bits |= quint32(code) << bitCount;
        bitCount += 3;
        while (bitCount >= 8) {
            codes.append(char(bits & 0xff));
            bits >>= 8;
            bitCount -= 8;
        }
    };
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Without the clear code the decoder's table would grow with the pixels and it would
            // soon expect codes wider than 3 bits.
            put(4); // clear
            put(image.pixel(x, y) == qRgb(200, 30, 30) ? 1 : 0);
        }
    }
    put(5); // end of information
    // The last one to seven bits go out as a byte filled up with zeros; without it the end code
    // could be cut off.
    if (bitCount > 0)
        codes.append(char(bits & 0xff));
    // GIF data comes in blocks led by one length byte, so at most 255 bytes each. The 64 by 48
    // picture needs 3072 * 6 + 3 bits, which is 2305 bytes: nine full blocks and one of 10.
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        gif.append(char(block.size()));
        gif.append(block);
    }
    // A block of length zero ends the picture data; the byte after it ends the file.
    gif.append('\x00');
    gif.append('\x3b');
    return gif;
}

// A format that cannot be written gives only a warning here, and the caller gets whatever bytes
// were produced, possibly none. The test then fails at the conversion.
QByteArray encode(const QImage& image, const QByteArray& format)
{
    if (format == "gif")
        return encodeGif(image);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        qWarning() << "cannot encode" << format << writer.errorString();
    return bytes;
}

// Replaces existing content and returns true only if all bytes were accepted. The file closes on
// return, so its buffer is flushed before the caller starts a conversion.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A BMP whose header claims far more pixels than the decoder may allocate.
QByteArray hugeBmp()
{
    QByteArray bmp = encode(fixture(QSize(2, 2)), "bmp");
    // Width and height stand at offsets 18 and 22 of a BMP, behind the 14-byte file header and the
    // 4-byte size of the next header. At 4 bytes a pixel, 30000 by 30000 would take 3.6 GB, while
    // the file keeps the pixel data of a 2 by 2 picture.
    qToLittleEndian<qint32>(30000, bmp.data() + 18);
    qToLittleEndian<qint32>(30000, bmp.data() + 22);
    return bmp;
}

struct Log {
    QStringList entries; // in the order written, oldest first
    // The returned function holds a pointer to this object, so the Log must stay alive and in
    // place as long as the function may be called.
    LogFn fn()
    {
        return [this](const QString& text) { entries.append(text); };
    }
};

} // namespace

// Qt Test finds the tests through the private slots and runs a slot once per row of the slot with
// the same name and the ending _data.
class TestPngConversion final : public QObject {
    Q_OBJECT

private slots:
    void startReportsPngWriter();
    void imageBecomesPngOfSameSize_data();
    void imageBecomesPngOfSameSize();
    void unreadableSourceKeepsTarget_data();
    void unreadableSourceKeepsTarget();
    void refusedBeforeDecoding_data();
    void refusedBeforeDecoding();
    void failedSaveIsLogged();
    void failedSaveKeepsOlderTarget();
    void emptyPictureIsNotSaved();
    void checkGdipStatus_data();
    void checkGdipStatus();
    void statusTexts_data();
    void statusTexts();
    void encoderLookupIgnoresCase_data();
    void encoderLookupIgnoresCase();
};

// Version 1 gives status 0 and a token other than zero; version 2 is refused with its own status
// and yields no token.
void TestPngConversion::startReportsPngWriter()
{
    quintptr token = 0;
    QCOMPARE(StartGdiplus(1, token), 0);
    QVERIFY(token != 0);
    quintptr unused = 0;
    QCOMPARE(StartGdiplus(2, unused), int(GdipUnsupportedGdiplusVersion));
    QCOMPARE(unused, quintptr(0));
}

// Rows marked lossless must return the exact pixels. For JPEG and WebP only the dimensions are
// compared, as their encoding may shift colours.
void TestPngConversion::imageBecomesPngOfSameSize_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("lossless");
    QTest::newRow("jpeg tile") << QByteArray("jpeg") << QSize(256, 256) << false;
    QTest::newRow("jpeg odd size") << QByteArray("jpeg") << QSize(37, 19) << false;
    QTest::newRow("webp") << QByteArray("webp") << QSize(256, 256) << false;
    QTest::newRow("gif") << QByteArray("gif") << QSize(64, 48) << true;
    QTest::newRow("bmp") << QByteArray("bmp") << QSize(33, 65) << true;
    QTest::newRow("png") << QByteArray("png") << QSize(16, 16) << true;
}

void TestPngConversion::imageBecomesPngOfSameSize()
{
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);
    QFETCH(bool, lossless);
    // Names the missing image plugin at once, instead of letting the row fail later as a
    // conversion error.
    QVERIFY2(QImageReader::supportedImageFormats().contains(format), format.constData());

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("11.3")); // the temporary name carries no image suffix
    const QString target = dir.filePath(QStringLiteral("11.png"));
    const QImage original = fixture(size);
    QVERIFY(writeFile(source, encode(original, format)));
    QVERIFY(writeFile(target, oldTile + oldTile + oldTile)); // longer than nothing, replaced whole

    Log log;
    QImage picture2;
    // False is the success value here; the log must stay empty as well.
    QCOMPARE(ConvertToPng(source, target, true, picture2, log.fn()), false);
    QCOMPARE(log.entries, QStringList());
    const QByteArray written = readFile(target);
    QVERIFY(written.startsWith(PngSignature));
    QImage stored;
    QVERIFY(stored.loadFromData(written, "png"));
    QCOMPARE(stored.size(), size);
    QCOMPARE(picture2.size(), size);
    // A PNG of few colours may load in a palette format, so it is converted before the comparison.
    if (lossless)
        QCOMPARE(stored.convertToFormat(QImage::Format_RGB32), original);
    // Hidden files are listed too, so a temporary file left behind by the conversion would show
    // up.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({QStringLiteral("11.3"), QStringLiteral("11.png")}));
}

// The rows fail at different depths: no image signature, no data at all, data that breaks off or
// turns to garbage after a valid start, and a header that promises too much.
void TestPngConversion::unreadableSourceKeepsTarget_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("html error page") << QByteArray(
        "<!DOCTYPE html>\r\n<html><body><h1>404 Not Found</h1></body></html>\r\n");
    QTest::newRow("random bytes") << randomBytes(5000, 99);
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("short data") << QByteArray("\xff\xd8", 2);
    QTest::newRow("header of a huge picture") << hugeBmp();
    QTest::newRow("jpeg header then garbage")
        << QByteArray("\xff\xd8\xff\xe0\x00\x10JFIF\x00", 11) + randomBytes(300, 99);
}

void TestPngConversion::unreadableSourceKeepsTarget()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("11.3"));
    const QString target = dir.filePath(QStringLiteral("11.png"));
    QVERIFY(writeFile(source, content));
    QVERIFY(writeFile(target, oldTile));

    Log log;
    // Starts with a picture rather than an empty one, so that clearing it on failure would be
    // noticed.
    QImage picture2 = fixture(QSize(3, 3));
    QCOMPARE(ConvertToPng(source, target, true, picture2, log.fn()), true);
    // Log texts are compared letter for letter, including their spelling, so a change of the text
    // in the converter has to be made here too.
    QCOMPARE(log.entries, QStringList({QStringLiteral("Feherl bein PNG Konvertieren")}));
    QCOMPARE(readFile(target), oldTile);
    QCOMPARE(picture2.size(), QSize(3, 3)); // the last decoded picture stays
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({QStringLiteral("11.3"), QStringLiteral("11.png")}));
}

// Crosses both reasons for refusal with and without an older target, which must neither vanish nor
// appear.
void TestPngConversion::refusedBeforeDecoding_data()
{
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("sourceExists");
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<QString>("entry");
    QTest::newRow("not started, old target") << false << true << true << "FEHLER GDI nicht Initialisiert";
    QTest::newRow("not started, no target") << false << true << false << "FEHLER GDI nicht Initialisiert";
    QTest::newRow("source missing, old target")
        << true << false << true << "Fehler Quellbild nicht gefunden!";
    QTest::newRow("source missing, no target")
        << true << false << false << "Fehler Quellbild nicht gefunden!";
}

void TestPngConversion::refusedBeforeDecoding()
{
    QFETCH(bool, ready);
    QFETCH(bool, sourceExists);
    QFETCH(bool, targetExists);
    QFETCH(QString, entry);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("11.3"));
    const QString target = dir.filePath(QStringLiteral("11.png"));
    const QByteArray jpeg = encode(fixture(QSize(20, 20)), "jpeg");
    if (sourceExists)
        QVERIFY(writeFile(source, jpeg));
    if (targetExists)
        QVERIFY(writeFile(target, oldTile));

    Log log;
    QImage picture2;
    QCOMPARE(ConvertToPng(source, target, ready, picture2, log.fn()), true);
    QCOMPARE(log.entries, QStringList({entry}));
    // The source, where it exists, is a valid JPEG, so an empty picture shows that the refusal
    // came before any decoding.
    QVERIFY(picture2.isNull());
    QCOMPARE(QFile::exists(target), targetExists);
    if (targetExists)
        QCOMPARE(readFile(target), oldTile);
    if (sourceExists)
        QCOMPARE(readFile(source), jpeg);
}

void TestPngConversion::failedSaveIsLogged()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("11.3"));
    QVERIFY(writeFile(source, encode(fixture(QSize(20, 20)), "jpeg")));

    // A folder that does not exist, and a folder standing where the file should go.
    const QString inMissingFolder = dir.filePath(QStringLiteral("no/such/folder/11.png"));
    const QString folderTarget = dir.filePath(QStringLiteral("11.png"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("11.png")));
    for (const QString& target : {inMissingFolder, folderTarget}) {
        Log log;
        QImage picture2;
        QCOMPARE(ConvertToPng(source, target, true, picture2, log.fn()), true);
        // A failed save leaves two lines, in this order: the text for status 7, then the general
        // message that saving failed.
        QCOMPARE(log.entries, QStringList({QStringLiteral("Win32 Error. GDI+ Error:7"),
                                           QStringLiteral("PNG-Speichern ist fehlgeschlagen.")}));
        // The source was decoded before the save was tried, so the caller has the new picture
        // although the call reports a failure.
        QCOMPARE(picture2.size(), QSize(20, 20));
    }
    QVERIFY(!QFile::exists(inMissingFolder));
    QVERIFY(QFileInfo(folderTarget).isDir());
    // Folders are not listed, so 11.png is absent here and a leftover temporary file would be the
    // only possible addition.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("11.3")}));
}

void TestPngConversion::failedSaveKeepsOlderTarget()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("11.3"));
    const QString target = dir.filePath(QStringLiteral("11.png"));
    // Noise hardly compresses: 300 * 300 pixels of three bytes are 270,000 bytes, against a limit
    // of 65,536. The source is written before the limit applies, as it would not fit either.
    const QByteArray bmp = encode(noiseImage(7, QSize(300, 300)), "bmp"); // its PNG is far above the limit
    QVERIFY(writeFile(source, bmp));
    QVERIFY(writeFile(target, oldTile));

    Log log;
    QImage picture2;
    bool failed = false;
    {
        // The limit lives only in this block, so the checks and the test's own output run without
        // it. The result is therefore kept in a variable declared outside.
        FileSizeLimit limit(64 * 1024);
        QVERIFY(limit.active());
        failed = ConvertToPng(source, target, true, picture2, log.fn());
    }
    QVERIFY(failed);
    QCOMPARE(log.entries, QStringList({QStringLiteral("Win32 Error. GDI+ Error:7"),
                                       QStringLiteral("PNG-Speichern ist fehlgeschlagen.")}));
    QCOMPARE(readFile(target), oldTile);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({QStringLiteral("11.3"), QStringLiteral("11.png")}));
}

// An empty picture is refused with status 2 before a file appears. In this function true means
// saved, the reverse of ConvertToPng.
void TestPngConversion::emptyPictureIsNotSaved()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("11.png"));
    Log log;
    QCOMPARE(SavePictureAsPng(QImage(), target, log.fn()), false);
    QCOMPARE(log.entries, QStringList({QStringLiteral("Invalid Parameter. GDI+ Error:2")}));
    QVERIFY(!QFile::exists(target));

    QVERIFY(SavePictureAsPng(fixture(QSize(5, 7)), target, log.fn()));
    // The one entry is still that of the refused call: a successful save logs nothing.
    QCOMPARE(log.entries.size(), 1);
    QCOMPARE(QImage(target).size(), QSize(5, 7));
}

// The rows sit on both edges of the table: 20 is the last status with a text of its own, 21 the
// first without. The number is logged as given, even when it is negative.
void TestPngConversion::checkGdipStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("success") << 0 << QStringList();
    QTest::newRow("first of the table") << 1 << QStringList({QStringLiteral("Generic Error. GDI+ Error:1")});
    QTest::newRow("file not found") << 10 << QStringList({QStringLiteral("File Not Found. GDI+ Error:10")});
    QTest::newRow("last of the table")
        << 20 << QStringList({QStringLiteral("Property Not Supported. GDI+ Error:20")});
    QTest::newRow("just past the table")
        << 21 << QStringList({QStringLiteral("Unknown GDI+ Error. GDI+ Error:21")});
    QTest::newRow("outside the table")
        << 25 << QStringList({QStringLiteral("Unknown GDI+ Error. GDI+ Error:25")});
    QTest::newRow("negative") << -3 << QStringList({QStringLiteral("Unknown GDI+ Error. GDI+ Error:-3")});
}

void TestPngConversion::checkGdipStatus()
{
    QFETCH(int, status);
    QFETCH(QStringList, entries);
    Log log;
    // The status passes through unchanged, whether or not it was logged, so a caller can wrap a
    // call and still test its result.
    QCOMPARE(CheckGdipStatus(status, log.fn()), status);
    QCOMPARE(log.entries, entries);
}

void TestPngConversion::statusTexts_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    // The index is the status, so the order matters. Both ends hold the unknown text: 0 has no
    // error text, although checkGdipStatus treats it as success, and 21 lies just past the table.
    const char* texts[] = {"Unknown GDI+ Error.",
                           "Generic Error.",
                           "Invalid Parameter.",
                           "Out Of Memory.",
                           "Object Busy.",
                           "Insufficient Buffer.",
                           "Not Implemented.",
                           "Win32 Error.",
                           "Wrong State.",
                           "Aborted.",
                           "File Not Found.",
                           "Value Overflow.",
                           "Access Denied.",
                           "Unknown Image Format.",
                           "FontFamily Not Found.",
                           "FontStyle Not Found.",
                           "Not TrueType Font.",
                           "Unsupported Gdiplus Version.",
                           "Gdiplus Not Initialized.",
                           "Property Not Found.",
                           "Property Not Supported.",
                           "Unknown GDI+ Error."};
    for (int status = 0; status < int(std::size(texts)); ++status)
        QTest::addRow("%d", status) << status << QString::fromLatin1(texts[status]);
    QTest::newRow("large") << 100000 << "Unknown GDI+ Error.";
}

void TestPngConversion::statusTexts()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    QCOMPARE(GdipStatusText(status), text);
}

void TestPngConversion::encoderLookupIgnoresCase_data()
{
    QTest::addColumn<QByteArrayList>("encoders");
    QTest::addColumn<QString>("mime");
    QTest::addColumn<bool>("found");
    const QByteArrayList capitals{"IMAGE/BMP", "IMAGE/JPEG", "IMAGE/PNG"};
    QTest::newRow("encoder in capitals") << capitals << "image/png" << true;
    QTest::newRow("query in mixed case") << QByteArrayList{"image/png"} << "Image/PNG" << true;
    QTest::newRow("not installed") << capitals << "image/x-none" << false;
    // One name is longer than the one sought and one is shorter, so a comparison of beginnings in
    // either direction would wrongly match.
    QTest::newRow("prefix is no match") << QByteArrayList{"image/png2", "image/pn"} << "image/png" << false;
    QTest::newRow("no encoders") << QByteArrayList() << "image/png" << false;
}

void TestPngConversion::encoderLookupIgnoresCase()
{
    QFETCH(QByteArrayList, encoders);
    QFETCH(QString, mime);
    QFETCH(bool, found);
    // A recognisable filling makes any write to the id visible when the lookup finds nothing.
    const QByteArray untouched(16, '\x5a');
    QByteArray clsid = untouched;
    QCOMPARE(FindEncoderClsid(mime, clsid, encoders), found);
    if (!found) {
        QCOMPARE(clsid, untouched);
        return;
    }
    QCOMPARE(clsid.size(), 16);
    // The id names the same encoder as the installed PNG writer, and differs from other encoders.
    QByteArray installed;
    // Without a list the lookup goes by the installed writers. Its id must equal the one found
    // through the row's list, whatever the case of the names there.
    QVERIFY(FindEncoderClsid(QStringLiteral("image/png"), installed));
    QCOMPARE(clsid, installed);
    QByteArray jpeg;
    QVERIFY(FindEncoderClsid(QStringLiteral("image/jpeg"), jpeg));
    QVERIFY(jpeg != installed);
}

// The moc file has to be included below because the Q_OBJECT class is declared in this source file
// and not in a header.
QTEST_MAIN(TestPngConversion)
#include "test_png_conversion.moc"
