#pragma once

#include <QByteArray>

// The configuration file's bytes as the profile engine works on them (UTF-8) and back. A UTF-8 file
// may begin with a byte-order mark, a UTF-16 file does. The mark is skipped when the file is read and
// kept when it is written; a UTF-16 file is written back in UTF-16, so no line changes its encoding.
namespace profile {

enum class Encoding { Utf8, Utf8WithMark, Utf16LittleEndian, Utf16BigEndian };

struct DecodedFile {
    Encoding encoding = Encoding::Utf8;
    QByteArray text; // UTF-8, without the mark
    // False for a UTF-16 file that cannot be written back as it stands (an odd byte count, a lone
    // surrogate): rewriting it would change lines nobody asked to change.
    bool exact = true;
};

DecodedFile decodeFile(const QByteArray& file);

// The file's bytes for text in that encoding, the mark included.
QByteArray encodeFile(Encoding encoding, const QByteArray& text);

} // namespace profile
