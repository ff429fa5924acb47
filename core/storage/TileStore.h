#pragma once

#include "core/io/WholeFile.h"

#include <QByteArray>
#include <QString>

// The 8 bytes every PNG file begins with.
inline const QByteArray& PngSignature()
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    return signature;
}

inline bool isPngData(const QByteArray& data)
{
    return data.startsWith(PngSignature());
}

// A PNG file as a whole: after the signature, chunks whose lengths fit and whose CRCs match, from
// IHDR up to IEND. A cut answer, or junk behind a signature, is not one; bytes after IEND are not
// looked at.
bool isWholePng(const QByteArray& data);
