// The check run on every tile before it is stored, on arbitrary bytes. Whether bytes are whole is
// decided by what lies up to the first IEND: once a cut of them is whole, every longer cut is, and
// bytes after them change nothing.
#include "core/storage/TileStore.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!isWholePng(bytes))
        return 0;
    if (!isWholePng(bytes + QByteArray("\0\0\0\0IEND", 8)))
        abort(); // bytes after the end changed the outcome
    if (bytes.size() > 4096)
        return 0; // the scan below grows with the square of the size
    qsizetype end = PngSignature().size();
    while (!isWholePng(bytes.left(end)))
        ++end;
    for (const qsizetype cut : {end + 1, (end + bytes.size()) / 2, bytes.size() - 1})
        if (cut > end && cut < bytes.size() && !isWholePng(bytes.left(cut)))
            abort(); // a longer cut of a whole PNG is not whole
    return 0;
}
