/*
 * Keeps the failures of the current request in m_failures, from a snapshot of the failure file at
 * the start to the list that asks for the tiles again. watchFailures notes the file's time and
 * size, readFailures merges its entries in once either differs, and showFailures shows those the
 * index still lacks. requestFailedAgain writes such tiles to a new list, forgets them and sees to
 * it that Orvanto runs. Whoever changes m_failures, m_index or m_request has to call showFailures
 * afterwards, since marks, button and label are set nowhere else here.
 */
#include "core/errors/RuntimeError.h"
#include "core/fetch/RequestWriter.h"
#include "core/fetch/RunLedger.h"
#include "core/tiles/FailedTiles.h"
#include "core/tiles/TileIndex.h"
#include "map/MapCanvas.h"
#include "map/MapWindow.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

// The failed tiles of the window's requests: read from gettiles.failed each time Orvanto writes it
// anew, shown per reason and on the map, and requested again on demand.

namespace {

// Reasons named one by one; the rest are summed up.
constexpr int shownReasons = 5;

// One box can give several tile ranges at a zoom, and one hit is enough. Both ends of zooms and
// ranges belong to the area: with zooms 10 to 12, a tile of zoom 12 is still tested against the
// ranges, one of zoom 13 is not.
bool inArea(const AreaChoice& area, const TileNumber& tile)
{
    if (tile.zoom < area.zooms.min || tile.zoom > area.zooms.max)
        return false;
    for (const TileRange& range : tileRangesInBox(area.box, tile.zoom)) {
        if (tile.x >= range.xMin && tile.x <= range.xMax && tile.y >= range.yMin && tile.y <= range.yMax)
            return true;
    }
    return false;
}

} // namespace

void MapWindow::watchFailures(const QString& mapType, const AreaChoice& area)
{
    const QFileInfo file(m_settings.folder + failedLinesFileName());
    // The present time and size mark the file's old content as already seen. Without a file the
    // size is -1, which no real file has, so the first one written later differs and is read.
    m_failures = FailureWatch{mapType,
                              area,
                              file.exists() ? file.lastModified() : QDateTime(),
                              file.exists() ? file.size() : -1,
                              {}};
    showFailures();
}

void MapWindow::readFailures()
{
    // Without an area nothing is watched, as after openPackage; the dereference in the loop relies
    // on this return.
    if (!m_failures.area)
        return;
    const QString path = m_settings.folder + failedLinesFileName();
    const QFileInfo info(path);
    if (!info.exists() || (info.lastModified() == m_failures.fileTime && info.size() == m_failures.fileSize))
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return; // read at the next look
    // Noted only once the file is open, and as they stood before reading, so a later write still
    // shows up as a difference at the next call.
    m_failures.fileTime = info.lastModified();
    m_failures.fileSize = info.size();
    // At most 16 MiB are taken in. Nothing is cleared first: tiles from an earlier reading stay
    // even when the new file no longer names them.
    for (const FailedTile& failed : readFailedTiles(file.read(16 * 1024 * 1024), m_failures.mapType)) {
        if (inArea(*m_failures.area, failed.tile))
            m_failures.tiles.insert({failed.tile.zoom, failed.tile.x, failed.tile.y}, failed.reason);
    }
    showFailures();
}

void MapWindow::showFailures()
{
    QList<TileNumber> tiles;
    QList<QString> reasons;
    // The index can only answer for the map type on display. For another type both lists stay
    // empty, which hides marks and button, while m_failures keeps its tiles.
    if (m_index && m_failures.mapType == m_mapType) {
        for (auto it = m_failures.tiles.cbegin(); it != m_failures.tiles.cend(); ++it) {
            const auto [zoom, x, y] = it.key();
            if (m_index->contains(zoom, x, y))
                continue; // stored since
            tiles.append(TileNumber{zoom, x, y});
            reasons.append(it.value());
        }
    }
    m_canvas->setFailedTiles(tiles);
    m_retryButton->setVisible(!tiles.isEmpty());
    // During a request the button stays visible but disabled; showFailures has to run again after
    // m_request is reset to enable it.
    m_retryButton->setEnabled(!tiles.isEmpty() && !m_request);
    if (tiles.isEmpty()) {
        m_failedLabel->clear();
        return;
    }
    QStringList lines{QStringLiteral("Fehlgeschlagen: %1 %2, rot markiert:")
                          .arg(germanNumber(quint64(tiles.size())),
                               tiles.size() == 1 ? QStringLiteral("Kachel") : QStringLiteral("Kacheln"))};
    const QList<ReasonCount> counts = countReasons(reasons);
    // With seven reasons, five get a line each and the last two are added up: 3 and 1 tiles become
    // "4 × aus 2 anderen Gründen".
    for (qsizetype k = 0; k < counts.size() && k < shownReasons; ++k)
        lines << reasonCountText(counts.at(k));
    if (counts.size() > shownReasons) {
        quint64 rest = 0;
        for (qsizetype k = shownReasons; k < counts.size(); ++k)
            rest += counts.at(k).tiles;
        lines << QStringLiteral("%1 × aus %2 anderen Gründen")
                     .arg(germanNumber(rest))
                     .arg(counts.size() - shownReasons);
    }
    m_failedLabel->setText(lines.join(u'\n'));
}

void MapWindow::requestFailedAgain()
{
    if (m_request)
        return;
    QList<TileNumber> tiles;
    // One list holds at most maxRequestPieces tiles. The ones beyond that stay in m_failures and
    // can be asked for with the next press.
    for (auto it = m_failures.tiles.cbegin();
         it != m_failures.tiles.cend() && tiles.size() < maxRequestPieces; ++it) {
        const auto [zoom, x, y] = it.key();
        if (!m_index->contains(zoom, x, y))
            tiles.append(TileNumber{zoom, x, y});
    }
    if (tiles.isEmpty())
        return;
    try {
        // Both ways of failing, an older list still in place and a write error, return before
        // m_failures is touched, so the same tiles can be requested again.
        if (!writeRequestList(m_settings.folder, requestListText(m_failures.mapType, tiles))) {
            showNotice(
                QStringLiteral("Im Programmordner liegt noch eine Anfrageliste; bitte gleich noch einmal."));
            return;
        }
    } catch (const RuntimeError& error) {
        showNotice(
            QStringLiteral("Die Anfrageliste kann nicht geschrieben werden: %1").arg(error.description()));
        return;
    }
    for (const TileNumber& tile : tiles)
        m_failures.tiles.remove({tile.zoom, tile.x, tile.y}); // back when they fail again
    m_runLabel->setText(QStringLiteral("%1 fehlgeschlagene Kacheln erneut angefordert.")
                            .arg(germanNumber(quint64(tiles.size()))));
    m_refreshTimer.setInterval(runningRefreshIntervalMs);
    showFailures();
    m_requestTimer.start();
    ensureOrvantoRuns();
}
