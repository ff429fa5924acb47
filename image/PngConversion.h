#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QImage>
#include <QString>
#include <functional>
#include <optional>

// Decoding downloaded images and storing them as PNG, on QImageReader and QImageWriter. Failures
// are reported with the status numbers of the classic imaging library, so the log reads the same.

using LogFn = std::function<void(const QString&)>;

enum GdipStatus {
    GdipOk = 0,
    GdipGenericError = 1,
    GdipInvalidParameter = 2,
    GdipOutOfMemory = 3,
    GdipObjectBusy = 4,
    GdipInsufficientBuffer = 5,
    GdipNotImplemented = 6,
    GdipWin32Error = 7,
    GdipWrongState = 8,
    GdipAborted = 9,
    GdipFileNotFound = 10,
    GdipValueOverflow = 11,
    GdipAccessDenied = 12,
    GdipUnknownImageFormat = 13,
    GdipFontFamilyNotFound = 14,
    GdipFontStyleNotFound = 15,
    GdipNotTrueTypeFont = 16,
    GdipUnsupportedGdiplusVersion = 17,
    GdipGdiplusNotInitialized = 18,
    GdipPropertyNotFound = 19,
    GdipPropertyNotSupported = 20,
};

// Largest image the decoder may allocate, in MiB.
constexpr int pngConversionAllocationLimitMiB = 128;

// 0 when a PNG writer is present (token then non-zero); otherwise the closest status.
int StartGdiplus(int version, quintptr& token);
// Logs GdipStatusText(status) + " GDI+ Error:" + status unless status is 0; returns status.
int CheckGdipStatus(int status, const LogFn& log);
QString GdipStatusText(int status);

// Looks mime up among the installed image writers, ignoring case; fills the encoder's 16-byte id.
bool FindEncoderClsid(const QString& mime, QByteArray& clsid);
// The same over a given list of encoder MIME types, in order.
bool FindEncoderClsid(const QString& mime, QByteArray& clsid, const QByteArrayList& encoderMimeTypes);

// Writes picture to target as PNG, whole or not at all. True on success.
bool SavePictureAsPng(const QImage& picture, const QString& target, const LogFn& log);

// Decodes source (format decided by content) into picture2 and stores it as PNG at target.
// True on FAILURE. A failed conversion leaves an existing target unchanged.
bool ConvertToPng(const QString& source, const QString& target, bool gdiplusReady, QImage& picture2,
                  const LogFn& log);

// The same from data in memory: no file of the raw data is ever written, so none can be left behind.
bool convertDataToPng(const QByteArray& data, const QString& target, bool gdiplusReady, QImage& picture2,
                      const LogFn& log);

// The conversion of data in memory up to the PNG data, with the log entries a conversion to a file
// writes; nullopt on failure. Safe on several threads at once; the decoded pictures held together
// stay within a bound.
std::optional<QByteArray> convertDataToPngBytes(const QByteArray& data, bool gdiplusReady, const LogFn& log);

// The closest status for a write that failed with a RuntimeError number.
int gdipStatusOfWriteError(int runtimeError);
// The log entries of a converted picture whose file could not be written.
void logFailedPngWrite(int runtimeError, const LogFn& log);
