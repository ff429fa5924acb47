#pragma once

#include "core/tiles/TileFormat.h"

#include <QByteArray>
#include <QByteArrayView>

// A tile of the tree re-encoded for a package, as encodingFor() decides for it: the bytes to store
// (the PNG itself when it stays PNG), empty when the PNG cannot be decoded or the result not encoded.
QByteArray recodeTile(QByteArrayView png, const TileFormat& format);
