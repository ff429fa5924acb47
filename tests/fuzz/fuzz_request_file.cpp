// Whole request files: pieces, fields, refusal and the tile folder of every accepted line.
#include "core/fetch/RequestFile.h"
#include "core/storage/TileStore.h"

#include <QDir>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const RequestList list = readRequestList(content);
    const QString root = QStringLiteral("/tiles/");
    for (const RequestLine& line : list.lines) {
        if (!line.refusal.isEmpty()) {
            for (QChar c : line.refusal) {
                if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                    abort(); // a control character reached the log
            }
            continue;
        }
        const TileJob& job = line.job;
        const QString tile = TileDir(root, job) + job.TileY + QStringLiteral(".png");
        // An accepted line names a file four levels below the root, never anywhere else.
        const QString clean = QDir::cleanPath(tile);
        if (clean != tile || !clean.startsWith(root) || clean.mid(root.size()).count(u'/') != 3)
            abort();
    }
    return 0;
}
