/*
 * Strips the byte-order mark and turns UTF-16 into UTF-8 on the way in and reverses both on the
 * way out, so encodeFile restores the bytes of any file that decodeFile marks exact.
 */
#include "core/config/IniEncoding.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace profile {
namespace {

const QByteArray utf8Mark = QByteArrayLiteral("\xef\xbb\xbf");
const QByteArray utf16LittleEndianMark = QByteArrayLiteral("\xff\xfe");
const QByteArray utf16BigEndianMark = QByteArrayLiteral("\xfe\xff");

QStringConverter::Encoding utf16Of(Encoding encoding)
{
    return encoding == Encoding::Utf16LittleEndian ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
}

} // namespace

DecodedFile decodeFile(const QByteArray& file)
{
    // UTF-8 bytes pass through unconverted, so even invalid sequences survive and the result is
    // exact.
    if (file.startsWith(utf8Mark))
        return {Encoding::Utf8WithMark, file.mid(utf8Mark.size()), true};
    Encoding encoding;
    if (file.startsWith(utf16LittleEndianMark))
        encoding = Encoding::Utf16LittleEndian;
    else if (file.startsWith(utf16BigEndianMark))
        encoding = Encoding::Utf16BigEndian;
    else
        return {Encoding::Utf8, file, true};
    // Stateless makes an incomplete last unit an error instead of keeping it for a next call: FF
    // FE 41 00 0A ends in half a unit, so exact becomes false.
    QStringDecoder decoder(utf16Of(encoding), QStringDecoder::Flag::Stateless);
    const QString text = decoder(QByteArrayView(file).sliced(2));
    const QByteArray utf8 = text.toUtf8();
    return {encoding, utf8, !decoder.hasError() && encodeFile(encoding, utf8) == file};
}

QByteArray encodeFile(Encoding encoding, const QByteArray& text)
{
    switch (encoding) {
    case Encoding::Utf8:
        return text;
    case Encoding::Utf8WithMark:
        return utf8Mark + text;
    case Encoding::Utf16LittleEndian:
    case Encoding::Utf16BigEndian:
        break;
    }
    QStringEncoder encoder(utf16Of(encoding), QStringEncoder::Flag::Stateless);
    const QByteArray body = encoder(QString::fromUtf8(text));
    // The encoder writes no mark unless told to, so it is added here.
    return (encoding == Encoding::Utf16LittleEndian ? utf16LittleEndianMark : utf16BigEndianMark) + body;
}

} // namespace profile
