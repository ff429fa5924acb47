// Whole request files: pieces, fields, refusal and the tile folder of every accepted line.
#include "core/fetch/RequestFile.h"
#include "core/transfer/TileStore.h"

#include <QDir>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList pieces = RequestPieces(content);
    const int usable = std::min<int>(static_cast<int>(pieces.size()), MaxRequestPieces);
    const QString root = QStringLiteral("/tiles/");
    for (int p = 0; p < usable; ++p) {
        const QString& piece = pieces.at(p);
        if (piece.isEmpty())
            continue;
        const QStringList fields = RequestFields(piece);
        const QString problem = RequestLineProblem(fields);
        if (!problem.isEmpty()) {
            const QString entry = RefusedLineLogEntry(piece, problem);
            for (QChar c : entry) {
                if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                    abort(); // a control character reached the log
            }
            continue;
        }
        const TileJob job = JobFromFields(fields);
        const QString tile = TileDir(root, job) + job.TileY + QStringLiteral(".png");
        // An accepted line names a file four levels below the root, never anywhere else.
        const QString clean = QDir::cleanPath(tile);
        if (clean != tile || !clean.startsWith(root) || clean.mid(root.size()).count(u'/') != 3)
            abort();
    }
    return 0;
}
