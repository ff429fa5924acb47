#pragma once

#include "core/fetch/RequestFile.h"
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

// TargetDir + map type / zoom / x / (ends in "/").
QString TileDir(const QString& targetDir, const TileJob& job);
// The tile's file: TileDir + y.png.
QString TileFile(const QString& targetDir, const TileJob& job);
