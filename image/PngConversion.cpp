/*
 * Decodes image data of whatever format Qt can read and encodes it as PNG in memory before a file
 * is touched. The conversions from a file and from memory all end in one internal function, which
 * takes a share of a common memory budget, decodes, looks up the encoder by MIME type and encodes.
 * Writing the finished bytes is a separate last step, so a failed decode or encode never reaches
 * the target. Results travel as status numbers, which are logged on the way, and the converting
 * functions with a bool result return true on failure.
 */
#include "image/PngConversion.h"

#include "core/errors/RuntimeError.h"
#include "core/io/WholeFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSemaphore>
#include <QUuid>

#include <algorithm>
#include <mutex>

namespace {

const QString pngMime = QStringLiteral("image/png");
const QString conversionFailed = QStringLiteral("Feherl bein PNG Konvertieren");

// A stable 16-byte id for the encoder of a MIME type.
QByteArray encoderClsid(const QByteArray& mime)
{
    // A version 5 UUID is a hash of namespace and name, so the same MIME type gives the same id in
    // every run. Changing the namespace changes every id; lower-casing makes "image/PNG" and
    // "image/png" equal.
    static const QUuid ns(QStringLiteral("{6f1c8a52-3d0e-4b7a-9c21-5e8d4f0b7a13}"));
    return QUuid::createUuidV5(ns, mime.toLower()).toRfc4122();
}

// The id is a hash and cannot be turned back into a MIME type, so each supported type is hashed
// again and compared. Empty when no installed writer matches.
QByteArray formatForClsid(const QByteArray& clsid)
{
    const QByteArrayList mimes = QImageWriter::supportedMimeTypes();
    for (const QByteArray& mime : mimes) {
        if (encoderClsid(mime) == clsid) {
            const QByteArrayList formats = QImageWriter::imageFormatsForMimeType(mime);
            if (!formats.isEmpty())
                return formats.first();
        }
    }
    return {};
}

int statusForWriterError(QImageWriter::ImageWriterError error)
{
    switch (error) {
    case QImageWriter::DeviceError:
        return GdipWin32Error;
    case QImageWriter::UnsupportedFormatError:
        return GdipUnknownImageFormat;
    case QImageWriter::InvalidImageError:
        return GdipInvalidParameter;
    default:
        return GdipGenericError;
    }
}

// Encodes picture with the encoder clsid in memory: the encoder never meets a disk error, which Qt's PNG
// writer does not recover from cleanly.
int encodePicture(const QImage& picture, const QByteArray& clsid, QByteArray* encoded)
{
    const QByteArray format = formatForClsid(clsid);
    if (format.isEmpty())
        return GdipUnknownImageFormat;
    // The buffer writes straight into *encoded, so after a failed write that array may hold part
    // of an image; callers use it only on GdipOk.
    QBuffer buffer(encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(picture))
        return statusForWriterError(writer.error());
    return GdipOk;
}

// Encoding comes first and returns early on failure, so the target is touched only once the
// complete bytes exist. A RuntimeError from the write becomes a status here and does not reach the
// caller.
int savePicture(const QImage& picture, const QString& target, const QByteArray& clsid)
{
    QByteArray encoded;
    if (const int status = encodePicture(picture, clsid, &encoded); status != GdipOk)
        return status;
    try {
        writeFileWhole(target, encoded, Durability::Relaxed);
    } catch (const RuntimeError& error) {
        return gdipStatusOfWriteError(error.number());
    }
    return GdipOk;
}

// Decoded pixels of the conversions running at once, in MiB: conversions on several threads must not
// hold several huge pictures together.
QSemaphore& decodeBudget()
{
    // With the limit of 128 MiB this is 256 MiB: two conversions of the largest size run together,
    // or many small ones.
    static QSemaphore budget(2 * pngConversionAllocationLimitMiB);
    return budget;
}

// Budget share of a picture at 4 bytes a pixel, rounded up to at least 1 MiB: 256 x 256 takes
// 262144 bytes, which shifts to 0 and gives 1; 8192 x 4096 takes exactly 128 MiB, gives 129 and is
// clamped to 128. The upper clamp keeps a request below the whole budget, since acquiring more
// than the semaphore ever holds would wait forever.
int decodedMiB(const QSize& size)
{
    if (!size.isValid())
        return pngConversionAllocationLimitMiB; // unknown until decoded: the most it may take
    // The cast comes before the multiplication, as the product of two large int sides would
    // overflow int.
    const qint64 bytes = qint64(size.width()) * size.height() * 4;
    return int(std::clamp<qint64>((bytes >> 20) + 1, 1, pngConversionAllocationLimitMiB));
}

} // namespace

int StartGdiplus(int version, quintptr& token)
{
    if (version != 1)
        return GdipUnsupportedGdiplusVersion;
    // PNG is written by Qt Gui itself. Asking QImageWriter would load every image plugin and its
    // libraries, which only a tile that is not PNG needs.
    if (!QT_CONFIG(imageformat_png))
        return GdipNotImplemented;
    // The limit is a static setting of QImageReader and so holds for every reader in the process.
    QImageReader::setAllocationLimit(pngConversionAllocationLimitMiB);
    token = 1;
    return GdipOk;
}

// Hands the status back unchanged, so a call can be wrapped around an operation and compared with
// GdipOk in one expression. GdipOk logs nothing.
int CheckGdipStatus(int status, const LogFn& log)
{
    if (status != GdipOk)
        log(GdipStatusText(status) + QStringLiteral(" GDI+ Error:") + QString::number(status));
    return status;
}

// The case numbers are the values of GdipStatus and must stay in step with it. 0 has no text of
// its own and falls to the default.
QString GdipStatusText(int status)
{
    switch (status) {
    case 1:
        return QStringLiteral("Generic Error.");
    case 2:
        return QStringLiteral("Invalid Parameter.");
    case 3:
        return QStringLiteral("Out Of Memory.");
    case 4:
        return QStringLiteral("Object Busy.");
    case 5:
        return QStringLiteral("Insufficient Buffer.");
    case 6:
        return QStringLiteral("Not Implemented.");
    case 7:
        return QStringLiteral("Win32 Error.");
    case 8:
        return QStringLiteral("Wrong State.");
    case 9:
        return QStringLiteral("Aborted.");
    case 10:
        return QStringLiteral("File Not Found.");
    case 11:
        return QStringLiteral("Value Overflow.");
    case 12:
        return QStringLiteral("Access Denied.");
    case 13:
        return QStringLiteral("Unknown Image Format.");
    case 14:
        return QStringLiteral("FontFamily Not Found.");
    case 15:
        return QStringLiteral("FontStyle Not Found.");
    case 16:
        return QStringLiteral("Not TrueType Font.");
    case 17:
        return QStringLiteral("Unsupported Gdiplus Version.");
    case 18:
        return QStringLiteral("Gdiplus Not Initialized.");
    case 19:
        return QStringLiteral("Property Not Found.");
    case 20:
        return QStringLiteral("Property Not Supported.");
    default:
        return QStringLiteral("Unknown GDI+ Error.");
    }
}

bool FindEncoderClsid(const QString& mime, QByteArray& clsid)
{
    return FindEncoderClsid(mime, clsid, QImageWriter::supportedMimeTypes());
}

// On a match the id is made from the list's spelling, not the caller's; without one clsid keeps
// its old value.
bool FindEncoderClsid(const QString& mime, QByteArray& clsid, const QByteArrayList& encoderMimeTypes)
{
    for (const QByteArray& encoderMime : encoderMimeTypes) {
        if (QString::fromLatin1(encoderMime).compare(mime, Qt::CaseInsensitive) == 0) {
            clsid = encoderClsid(encoderMime);
            return true;
        }
    }
    return false;
}

bool SavePictureAsPng(const QImage& picture, const QString& target, const LogFn& log)
{
    // A null picture is logged as status 2, "Invalid Parameter.", and ends the save before an
    // encoder is looked up.
    if (CheckGdipStatus(picture.isNull() ? GdipInvalidParameter : GdipOk, log) != GdipOk)
        return false; // no bitmap to release
    QByteArray clsid;
    bool saved = false;
    if (FindEncoderClsid(pngMime, clsid))
        saved = CheckGdipStatus(savePicture(picture, target, clsid), log) == GdipOk;
    else
        log(QStringLiteral("Encoder Error Konnte keinen passenden Encoder ermitteln."));
    CheckGdipStatus(GdipOk, log); // releasing the bitmap cannot fail here
    return saved;
}

bool ConvertToPng(const QString& source, const QString& target, bool gdiplusReady, QImage& picture2,
                  const LogFn& log)
{
    if (!gdiplusReady) {
        log(QStringLiteral("FEHLER GDI nicht Initialisiert"));
        return true;
    }
    if (!QFileInfo::exists(source)) {
        log(QStringLiteral("Fehler Quellbild nicht gefunden!"));
        return true;
    }
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly)) {
        log(conversionFailed);
        return true;
    }
    return convertDataToPng(file.readAll(), target, gdiplusReady, picture2, log);
}

// Only a refused permission is told apart, as status 12; every other write error becomes status 7.
int gdipStatusOfWriteError(int runtimeError)
{
    return runtimeError == RuntimeError::PermissionDenied ? GdipAccessDenied : GdipWin32Error;
}

void logFailedPngWrite(int runtimeError, const LogFn& log)
{
    CheckGdipStatus(gdipStatusOfWriteError(runtimeError), log);
    log(QStringLiteral("PNG-Speichern ist fehlgeschlagen."));
}

namespace {

// Common core of both in-memory conversions. It logs its own failures, so callers only pass the
// result on. If decoded is not null it receives the picture before encoding starts, so it is set
// even when the encoding then fails.
std::optional<QByteArray> convertToPngBytes(const QByteArray& data, bool gdiplusReady, const LogFn& log,
                                            QImage* decoded)
{
    if (!gdiplusReady) {
        log(QStringLiteral("FEHLER GDI nicht Initialisiert"));
        return std::nullopt;
    }
    try {
        // Conversions may start on several threads at once: call_once lets one of them set the
        // shared limit while the others wait until it is set.
        static std::once_flag limitSet;
        std::call_once(limitSet, [] { QImageReader::setAllocationLimit(pngConversionAllocationLimitMiB); });
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // The bytes decide the format.
        reader.setDecideFormatFromContent(true);
        // size() asks for the dimensions before the pixels are decoded, so the budget is taken
        // before the memory is. A format that cannot tell its size counts as the full 128 MiB.
        const int budget = decodedMiB(reader.size());
        // Blocks until enough budget is free. The releaser must follow directly: it gives the
        // share back on every way out, exceptions included. Being declared before picture, it is
        // destroyed after it.
        decodeBudget().acquire(budget);
        const QSemaphoreReleaser held(decodeBudget(), budget);
        const QImage picture = reader.read();
        if (picture.isNull()) {
            log(conversionFailed);
            return std::nullopt;
        }
        if (decoded)
            *decoded = picture;
        QByteArray encoded;
        QByteArray clsid;
        bool saved = false;
        if (FindEncoderClsid(pngMime, clsid))
            saved = CheckGdipStatus(encodePicture(picture, clsid, &encoded), log) == GdipOk;
        else
            log(QStringLiteral("Encoder Error Konnte keinen passenden Encoder ermitteln."));
        if (saved)
            return encoded;
        log(QStringLiteral("PNG-Speichern ist fehlgeschlagen."));
        // The catch below also turns an exception such as a failed allocation into a logged
        // failure, so none leaves this function.
        return std::nullopt;
    } catch (...) {
        log(conversionFailed);
        return std::nullopt;
    }
}

} // namespace

std::optional<QByteArray> convertDataToPngBytes(const QByteArray& data, bool gdiplusReady, const LogFn& log)
{
    return convertToPngBytes(data, gdiplusReady, log, nullptr);
}

bool convertDataToPng(const QByteArray& data, const QString& target, bool gdiplusReady, QImage& picture2,
                      const LogFn& log)
{
    const std::optional<QByteArray> png = convertToPngBytes(data, gdiplusReady, log, &picture2);
    if (!png)
        return true;
    // The target is replaced only by a complete PNG, so a failed save keeps the older file.
    try {
        writeFileWhole(target, *png, Durability::Relaxed);
    } catch (const RuntimeError& error) {
        logFailedPngWrite(error.number(), log);
        return true;
    }
    return false;
}
