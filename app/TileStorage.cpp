#include "app/TileStorage.h"

#include "core/storage/RunRecord.h"
#include "core/storage/TileWriter.h"
#include "image/PngConversion.h"

#include <QFile>

TileStorage::TileStorage() = default;

TileStorage::~TileStorage()
{
    end();
}

TileWriter& TileStorage::makeWriter(bool converterReady, const QString& root)
{
    m_writer = std::make_unique<TileWriter>(
        [converterReady](const QByteArray& data, QStringList* log) {
            return convertDataToPngBytes(data, converterReady,
                                         [log](const QString& line) { log->append(line); });
        },
        root);
    return *m_writer;
}

bool TileStorage::writerHasRoom() const
{
    // Tiles in the writer, written or not: a sync serves as many of them as have gathered, so fewer
    // slow a refresh that replaces every tile (7,291 against 6,482 tiles/s with 64).
    constexpr int maxHeldTiles = 256;
    // Answers not written yet, the memory held for them: 512 KB (about 48 tiles of 10 KB, six for each
    // writer thread) keeps the rate of 4 MB at N = 8, and the peak of a 30,000-tile list 3 MB lower.
    constexpr qint64 maxHeldAnswerBytes = qint64(512) * 1024;
    return !m_writer ||
           (m_writer->pendingCount() < maxHeldTiles && m_writer->pendingBytes() < maxHeldAnswerBytes);
}

void TileStorage::waitForAll()
{
    if (m_writer)
        m_writer->waitForAll();
}

std::optional<TileStorage::PendingStore> TileStorage::take(quint64 ticket)
{
    const auto found = m_pending.constFind(ticket);
    if (found == m_pending.cend())
        return std::nullopt;
    PendingStore store = *found;
    m_pending.erase(found);
    return store;
}

void TileStorage::removeLeftoversOnce(const QString& root)
{
    if (m_leftoverSweep && m_leftoverRoot == root)
        return;
    m_leftoverSweep.reset(); // waits for one of another root
    m_leftoverRoot = root;
    m_leftoverSweep = std::make_unique<LeftoverSweep>(QFile::encodeName(root));
}

void TileStorage::end()
{
    m_writer.reset(); // waits for the tiles it holds
    m_leftoverSweep.reset();
}
