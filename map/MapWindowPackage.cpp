/*
 * Switches the window from the tile tree to a package. openPackage opens the source first and
 * changes the window only when that succeeds: it ends timers and request, replaces index and tile
 * reader, and turns off the controls that ask for tiles. choosePackage puts a file dialog in front
 * of it and shows its error as a notice.
 */
#include "core/tiles/AreaRequest.h"
#include "core/tiles/TileIndex.h"
#include "map/MapCanvas.h"
#include "map/MapWindow.h"
#include "map/TileImageCache.h"
#include "package/PackageSource.h"
#include "package/TilePackage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>

// An MBTiles package in the map window: drawn, covered and counted as the tree is, read-only.

bool MapWindow::openPackage(const QString& file, QString* error)
{
    std::shared_ptr<PackageSource> source = PackageSource::open(file, error);
    if (!source)
        return false;
    m_package = source;
    m_refreshTimer.stop(); // a package does not change under the window
    m_requestTimer.stop();
    // The request was given a pointer to m_index, so it has to go before the index is replaced
    // below.
    m_request.reset();
    m_failures = FailureWatch{};
    // A blank name falls back to the file name without its last suffix: "stadt.v2.mbtiles" becomes
    // "stadt.v2".
    const QString name = source->metadata().value(QStringLiteral("name")).trimmed();
    m_mapType = name.isEmpty() ? QFileInfo(file).completeBaseName() : name;
    {
        // Clearing and refilling the box would signal a change of map type while the window is
        // only half switched.
        const QSignalBlocker unchanged(m_mapTypeBox);
        m_mapTypeBox->clear();
        m_mapTypeBox->addItem(m_mapType);
    }
    m_mapTypeBox->setEnabled(false);
    m_renewBox->hide();
    m_requestButton->setEnabled(false);
    m_requestButton->setToolTip(QStringLiteral("Ein Paket wird nur angesehen: es wird nichts angefordert."));
    m_progressBar->hide();
    m_index = std::make_unique<TileIndex>(source->tiles());
    // The reader runs on worker threads and holds its own share of the source, which therefore
    // outlives a change of m_package for as long as a read needs it.
    m_cache->setReader([source](int zoom, quint32 x, quint32 y) { return source->tileData(zoom, x, y); });
    m_canvas->setIndex(m_index.get());
    setWindowTitle(QStringLiteral("Orvanto Karte – Paket %1").arg(QDir::toNativeSeparators(file)));
    m_runLabel->setText(QStringLiteral("Paket %1 (nur ansehen): %2 Kacheln.")
                            .arg(QFileInfo(file).fileName(), germanNumber(quint64(source->tiles().size()))));
    // Without usable bounds in the metadata the view stays where it is.
    if (const std::optional<GeoBox> bounds = parseBounds(source->metadata().value(QStringLiteral("bounds"))))
        m_canvas->setView(MapView::showing(*bounds, m_canvas->size()));
    showAttribution();
    showFailures();
    recount();
    return true;
}

void MapWindow::choosePackage()
{
    const QString file =
        QFileDialog::getOpenFileName(this, QStringLiteral("MBTiles-Paket öffnen"), QString(),
                                     QStringLiteral("MBTiles-Pakete (*.mbtiles);;Alle Dateien (*)"));
    // A cancelled dialog returns an empty name.
    if (file.isEmpty())
        return;
    QString error;
    if (!openPackage(file, &error))
        showNotice(error);
}
