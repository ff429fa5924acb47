/*
 * Joins the map canvas to a side panel for choosing a map type and an area, and keeps both in step
 * with the tile tree on disk. A map type brings a new index, which canvas and counts then read.
 * The area comes from a drawn box or from typed fields; both end as text in the four fields, from
 * which currentArea() reads it for the count table. A timer looks for changes in the tree, drops
 * outdated images and renews the counts. Until an index exists, counting and refreshing return at
 * once.
 */
#include "map/MapWindow.h"

#include "core/tiles/AreaRequest.h"
#include "core/tiles/MapScale.h"
#include "core/tiles/OrvantoFolder.h"
#include "core/tiles/TileIndex.h"
#include "map/MapCanvas.h"
#include "map/TileImageCache.h"
#include "package/PackageSource.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The spin boxes take more than the tree's zooms, so a zoom beyond them gets its notice.
constexpr int zoomBoxLimit = 99;

} // namespace

MapWindow::MapWindow(const MapWindowSettings& settings, QWidget* parent)
    : QMainWindow(parent), m_settings(settings),
      m_cache(std::make_unique<TileImageCache>(settings.cacheBytes))
{
    setWindowTitle(QStringLiteral("Orvanto Karte – %1").arg(QDir::toNativeSeparators(settings.root)));
    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    // Made before buildPanel(), which connects the grid box straight to the canvas. It has no
    // index until a map type is set.
    m_canvas = new MapCanvas(nullptr, m_cache.get(), central);
    m_canvas->setObjectName(QStringLiteral("mapCanvas"));
    layout->addWidget(m_canvas, 1);
    auto* panel = new QWidget(central);
    panel->setFixedWidth(300);
    buildPanel(panel);
    layout->addWidget(panel);
    setCentralWidget(central);
    // Both labels must exist before the canvas signals are connected, because showPointer() and
    // showTreeState() write to them without a check.
    m_pointerLabel = new QLabel(this);
    m_pointerLabel->setObjectName(QStringLiteral("pointerLabel"));
    statusBar()->addWidget(m_pointerLabel, 1);
    m_treeLabel = new QLabel(this);
    m_treeLabel->setObjectName(QStringLiteral("treeLabel"));
    m_treeLabel->setStyleSheet(QStringLiteral("color: #b00000"));
    statusBar()->addPermanentWidget(m_treeLabel);

    connect(m_canvas, &MapCanvas::pointerMoved, this, &MapWindow::showPointer);
    connect(m_canvas, &MapCanvas::boxDrawn, this, &MapWindow::takeBox);
    connect(m_canvas, &MapCanvas::viewChanged, this, &MapWindow::showTreeState);
    m_refreshTimer.setInterval(refreshIntervalMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &MapWindow::refreshTree);
    m_refreshTimer.start();
    // This timer gets its interval and slot here but is not started, unlike the refresh timer.
    m_requestTimer.setInterval(requestIntervalMs);
    connect(&m_requestTimer, &QTimer::timeout, this, &MapWindow::advanceRequest);

    // For a package no map type is chosen here, so m_index stays null for now. Otherwise a list
    // without entries is filled with "osm", which leaves the box something to select.
    if (!settings.package) {
        QStringList types = OrvantoFolder::mapTypes(settings.folder, settings.root);
        if (types.isEmpty())
            types << QStringLiteral("osm");
        m_mapTypeBox->addItems(types);
        // indexOf() gives -1 when "osm" is not among the types, and max() turns that into the
        // first entry.
        m_mapTypeBox->setCurrentIndex(std::max<int>(0, types.indexOf(QStringLiteral("osm"))));
        setMapType(m_mapTypeBox->currentText());
    }
    // Connected after the box is filled: adding items to an empty box already changes its text and
    // would load a map type before the right one is selected. The first type is therefore set by
    // the direct call above.
    connect(m_mapTypeBox, &QComboBox::currentTextChanged, this, &MapWindow::setMapType);
    QAction* openPackageAction =
        menuBar()->addMenu(QStringLiteral("&Datei"))->addAction(QStringLiteral("MBTiles-Paket &öffnen …"));
    openPackageAction->setObjectName(QStringLiteral("openPackageAction"));
    connect(openPackageAction, &QAction::triggered, this, &MapWindow::choosePackage);
    // Comes after the connections, so that with an index the status bar gets its first text. The
    // canvas does not have its final size yet; its resizeEvent() passes later sizes on to the
    // view.
    m_canvas->setView(MapView(2, QPointF(512, 512), m_canvas->size()));
    resize(1200, 800 + menuBar()->sizeHint().height()); // the map keeps its size under the menu
}

// The fields are child widgets, deleted by the base class destructor, which runs after the members
// of this class are gone. The connections therefore have to be cut in this body.
MapWindow::~MapWindow()
{
    // Closing the window takes the focus from a field, whose editingFinished would then reach a window
    // that is already half destroyed.
    for (QLineEdit* field : m_fields)
        field->disconnect(this);
}

void MapWindow::buildPanel(QWidget* panel)
{
    auto* layout = new QVBoxLayout(panel);
    auto* typeRow = new QFormLayout;
    m_mapTypeBox = new QComboBox(panel);
    m_mapTypeBox->setObjectName(QStringLiteral("mapTypeBox"));
    typeRow->addRow(QStringLiteral("Kartentyp:"), m_mapTypeBox);
    layout->addLayout(typeRow);

    m_gridBox = new QCheckBox(QStringLiteral("Kachelgitter zeigen"), panel);
    m_gridBox->setObjectName(QStringLiteral("gridBox"));
    connect(m_gridBox, &QCheckBox::toggled, m_canvas, &MapCanvas::setGridShown);
    layout->addWidget(m_gridBox);
    auto* coverageRow = new QHBoxLayout;
    m_coverageBox = new QCheckBox(QStringLiteral("Abdeckung von Zoom"), panel);
    m_coverageBox->setObjectName(QStringLiteral("coverageBox"));
    m_coverageZoomBox = new QSpinBox(panel);
    m_coverageZoomBox->setObjectName(QStringLiteral("coverageZoomBox"));
    m_coverageZoomBox->setRange(0, maxTileZoom);
    m_coverageZoomBox->setValue(3);
    // Serves both widgets, as either one can change what is shown. The number counts just while
    // the box is ticked; otherwise the coverage is switched off.
    const auto showCoverage = [this] {
        m_canvas->setCoverageZoom(m_coverageBox->isChecked() ? std::optional<int>(m_coverageZoomBox->value())
                                                             : std::nullopt);
    };
    connect(m_coverageBox, &QCheckBox::toggled, this, showCoverage);
    connect(m_coverageZoomBox, &QSpinBox::valueChanged, this, showCoverage);
    coverageRow->addWidget(m_coverageBox);
    coverageRow->addWidget(m_coverageZoomBox);
    coverageRow->addStretch();
    layout->addLayout(coverageRow);
    auto* legend =
        new QLabel(QStringLiteral("Grün: vorhanden, Rot: fehlt. Eine Lücke zeigt die nächst "
                                  "kleinere Zoomstufe blau getönt, ohne sie ein graues Schachbrett."),
                   panel);
    legend->setWordWrap(true);
    layout->addWidget(legend);

    auto* area = new QGroupBox(QStringLiteral("Gebiet (Umschalt + Ziehen)"), panel);
    auto* form = new QFormLayout(area);
    const QString names[4] = {QStringLiteral("West"), QStringLiteral("Süd"), QStringLiteral("Ost"),
                              QStringLiteral("Nord")};
    const QString objectNames[4] = {QStringLiteral("westField"), QStringLiteral("southField"),
                                    QStringLiteral("eastField"), QStringLiteral("northField")};
    // The order west, south, east, north is a rule for the whole class: takeBox() fills the fields
    // and currentArea() reads them by position.
    for (int k = 0; k < 4; ++k) {
        m_fields[k] = new QLineEdit(area);
        m_fields[k]->setObjectName(objectNames[k]);
        m_fields[k]->setPlaceholderText(QStringLiteral("Grad"));
        // textEdited comes from typing but not from setText(), so filling the fields from a drawn
        // box does not run fieldsEdited().
        connect(m_fields[k], &QLineEdit::textEdited, this, &MapWindow::fieldsEdited);
        // Comes with Enter and also when the field loses the focus, typed into or not, which is
        // why showTypedArea() looks at m_fieldsTyped.
        connect(m_fields[k], &QLineEdit::editingFinished, this, &MapWindow::showTypedArea);
        form->addRow(names[k] + u':', m_fields[k]);
    }
    m_minZoomBox = new QSpinBox(area);
    m_minZoomBox->setObjectName(QStringLiteral("minZoomBox"));
    m_maxZoomBox = new QSpinBox(area);
    m_maxZoomBox->setObjectName(QStringLiteral("maxZoomBox"));
    for (QSpinBox* box : {m_minZoomBox, m_maxZoomBox}) {
        box->setRange(0, zoomBoxLimit);
        connect(box, &QSpinBox::valueChanged, this, &MapWindow::recount);
    }
    m_minZoomBox->setValue(0);
    // This already calls recount(), while the count table does not exist yet. That works because
    // the panel is built before an index is set, and recount() returns without one.
    m_maxZoomBox->setValue(5);
    form->addRow(QStringLiteral("Zoom von:"), m_minZoomBox);
    form->addRow(QStringLiteral("Zoom bis:"), m_maxZoomBox);
    layout->addWidget(area);

    m_countTable = new QTableWidget(0, 3, panel);
    m_countTable->setObjectName(QStringLiteral("countTable"));
    m_countTable->setHorizontalHeaderLabels(
        {QStringLiteral("Zoom"), QStringLiteral("Kacheln"), QStringLiteral("vorhanden")});
    m_countTable->verticalHeader()->hide();
    m_countTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_countTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_countTable, 1);

    m_renewBox = new QCheckBox(QStringLiteral("Vorhandene erneuern"), panel);
    m_renewBox->setObjectName(QStringLiteral("renewBox"));
    layout->addWidget(m_renewBox);
    m_requestButton = new QPushButton(QStringLiteral("Anfordern"), panel);
    m_requestButton->setObjectName(QStringLiteral("requestButton"));
    connect(m_requestButton, &QPushButton::clicked, this, &MapWindow::requestArea);
    layout->addWidget(m_requestButton);
    m_progressBar = new QProgressBar(panel);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    // Qt puts the current value in place of %v and the maximum in place of %m.
    m_progressBar->setFormat(QStringLiteral("%v von %m gespeichert"));
    m_progressBar->hide();
    layout->addWidget(m_progressBar);
    m_runLabel = new QLabel(panel);
    m_runLabel->setObjectName(QStringLiteral("runLabel"));
    m_runLabel->setWordWrap(true);
    layout->addWidget(m_runLabel);
    m_failedLabel = new QLabel(panel);
    m_failedLabel->setObjectName(QStringLiteral("failedLabel"));
    m_failedLabel->setWordWrap(true);
    layout->addWidget(m_failedLabel);
    m_retryButton = new QPushButton(QStringLiteral("Fehlgeschlagene erneut anfordern"), panel);
    m_retryButton->setObjectName(QStringLiteral("retryButton"));
    m_retryButton->hide();
    connect(m_retryButton, &QPushButton::clicked, this, &MapWindow::requestFailedAgain);
    layout->addWidget(m_retryButton);
    m_noticeLabel = new QLabel(panel);
    m_noticeLabel->setObjectName(QStringLiteral("noticeLabel"));
    m_noticeLabel->setWordWrap(true);
    m_noticeLabel->setStyleSheet(QStringLiteral("color: #b00000"));
    layout->addWidget(m_noticeLabel);
}

void MapWindow::setMapType(const QString& mapType)
{
    if (m_package)
        return; // the package's one name
    m_mapType = mapType;
    // The root ends in a slash, so the name can be appended as it is. The assignment deletes the
    // former index, to which the canvas still points.
    m_index = std::make_unique<TileIndex>(m_settings.root + mapType);
    m_cache->setMapTypeDir(m_settings.root + mapType);
    // Must follow before the canvas paints or reports again, as it holds a bare pointer to the
    // index just replaced. The counts, failures and attribution below depend on the new map type
    // too.
    m_canvas->setIndex(m_index.get());
    recount();
    showFailures();
    showAttribution();
}

void MapWindow::showAttribution()
{
    // A package brings its own text in its metadata and passes no server addresses; the tree has
    // no such text and passes the addresses found for the map type.
    m_canvas->setAttribution(
        m_package ? attributionText(m_package->metadata().value(QStringLiteral("attribution")), {})
                  : attributionText({}, OrvantoFolder::serverUrls(m_settings.folder, m_mapType)));
}

void MapWindow::showPointer(double longitude, double latitude, int zoom, quint32 x, quint32 y, bool stored)
{
    // Each arg() fills the lowest number left, wherever it occurs, so one zoom fills both places
    // of %3, as in "Zoom 3   Kachel 3/4/2 fehlt". Five decimals of a degree of latitude are about
    // a metre.
    m_pointerLabel->setText(QStringLiteral("Länge %1°   Breite %2°   Zoom %3   Kachel %3/%4/%5 %6")
                                .arg(longitude, 0, 'f', 5)
                                .arg(latitude, 0, 'f', 5)
                                .arg(zoom)
                                .arg(x)
                                .arg(y)
                                .arg(stored ? QStringLiteral("vorhanden") : QStringLiteral("fehlt")));
}

// The canvas already shows this box, so just the fields and the counts follow. setText() does not
// mark the fields as typed, and the view stays where it is.
void MapWindow::takeBox(const GeoBox& box)
{
    const QStringList fields = areaFields(box);
    for (int k = 0; k < 4; ++k)
        m_fields[k]->setText(fields.at(k));
    recount();
}

void MapWindow::fieldsEdited()
{
    QString error;
    const std::optional<AreaChoice> area = currentArea(&error);
    // The box follows the typing: it vanishes while the fields hold no usable area and returns
    // once they do. The reason is not needed here, since recount() reads the area again and shows
    // it.
    m_canvas->setBox(area ? std::optional<GeoBox>(area->box) : std::nullopt);
    m_fieldsTyped = true;
    recount();
}

void MapWindow::showTypedArea()
{
    // Without this, merely passing through a field with the Tab key would move the view back to
    // the area.
    if (!m_fieldsTyped)
        return;
    QString error;
    if (const std::optional<AreaChoice> area = currentArea(&error)) {
        // Cleared just when the area can be read. With three of four fields filled in, the mark
        // stays, and the view moves when the last one is done.
        m_fieldsTyped = false;
        m_canvas->setView(MapView::showing(area->box, m_canvas->size()));
    }
}

bool MapWindow::fieldsEmpty() const
{
    // Fields holding nothing but spaces count as empty.
    return std::all_of(std::cbegin(m_fields), std::cend(m_fields),
                       [](const QLineEdit* field) { return field->text().trimmed().isEmpty(); });
}

// Reads the area afresh from the fields and zoom boxes, so there is no stored copy to keep in
// step. error must not be null: it is written to when the fields are empty, and otherwise handed
// on to readAreaChoice().
std::optional<AreaChoice> MapWindow::currentArea(QString* error) const
{
    QStringList fields;
    for (const QLineEdit* field : m_fields)
        fields << field->text();
    if (fieldsEmpty()) {
        *error = QStringLiteral("Noch kein Gebiet: mit Umschalt und Ziehen aufziehen oder West, Süd, Ost und "
                                "Nord eintragen.");
        return std::nullopt;
    }
    return readAreaChoice(fields, m_minZoomBox->value(), m_maxZoomBox->value(), error);
}

void MapWindow::recount()
{
    if (!m_index)
        return;
    QString error;
    const std::optional<AreaChoice> area = currentArea(&error);
    // Emptied before the area is checked, so that an unusable area does not leave the counts of
    // the former one standing. This also deletes the old items.
    m_countTable->setRowCount(0);
    if (!area) {
        showNotice(fieldsEmpty() ? QString() : error); // no area yet: the button tells when pressed
        return;
    }
    showNotice({});
    QList<AreaCount> counts = countArea(*m_index, *area);
    // The sum is worked out before the append, so it covers the zoom rows alone. Its row comes
    // last and is told apart by a negative zoom, shown as "Summe".
    counts.append(totalOf(counts));
    m_countTable->setRowCount(int(counts.size()));
    for (int row = 0; row < counts.size(); ++row) {
        const AreaCount& count = counts.at(row);
        const QString zoom = count.zoom < 0 ? QStringLiteral("Summe") : QString::number(count.zoom);
        const QString cells[3] = {zoom, germanNumber(count.tiles), germanNumber(count.present)};
        for (int column = 0; column < 3; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table takes ownership of the item and deletes it with its row.
            m_countTable->setItem(row, column, item);
        }
    }
}

void MapWindow::showTreeState()
{
    // An empty text removes the warning again once the folders can be read. A missing index counts
    // as nothing to warn about.
    m_treeLabel->setText(!m_index || m_index->allReadable()
                             ? QString()
                             : QStringLiteral("Ein Ordner im Kachelbaum kann nicht gelesen werden: seine "
                                              "Kacheln gelten als fehlend."));
}

void MapWindow::showNotice(const QString& text)
{
    m_noticeLabel->setText(text);
}

void MapWindow::refreshTree()
{
    if (!m_index)
        return;
    QList<TileIndex::ColumnNumber> changed;
    // Returns whether anything changed and lists the columns concerned, each a zoom and an x.
    const bool anyChange = m_index->refresh(&changed);
    // The tree's state and the failure file are looked at even when no tile changed, so both calls
    // stand before the return.
    showTreeState();
    readFailures();
    if (!anyChange)
        return;
    // The decoded images of changed columns have to go before the repaint, which would otherwise
    // draw them from the cache as they were.
    for (const TileIndex::ColumnNumber& column : changed)
        m_cache->dropColumn(column.zoom, column.x);
    // The index object is still the same one, so a repaint is enough and setIndex() is not needed.
    m_canvas->update();
    recount();
    showProgress();
    showFailures(); // a tile stored since is no longer failed
}
