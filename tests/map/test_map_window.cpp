/*
 * Drives the map window as a user would, with mouse, keys and typed text, and checks painted
 * pixels, labels, tables and the request file. MapFixture keeps a temporary program folder, the
 * window on it and, when wanted, the folder's lock. Tiles are stored and the lock is taken before
 * open() builds the window; after that frame() gives the painted map, and typeArea() with
 * pressRequest() leads to a request file. With the lock held that file stays for the test to read;
 * two tests install the real program instead and let it fetch from a local HttpServer. Three tests
 * use the tile decoding without a window.
 */
#include "core/fetch/RequestWriter.h"
#include "core/io/InstanceLock.h"
#include "core/tiles/TileIndex.h"
#include "map/MapCanvas.h"
#include "map/MapWindow.h"
#include "map/TileImageCache.h"
#include "support/FileContent.h"
#include "support/TileImages.h"
#include "tools/httpserver/HttpServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>
#include <sys/stat.h>

namespace {

// A program folder with a tile tree below osm/, and the map window on it.
class MapFixture final {
public:
    // A failed check here only leaves the constructor: the test is marked as failed, but its body
    // still runs with this fixture.
    MapFixture() { QVERIFY(m_dir.isValid()); }
    QString folder() const { return m_dir.path() + u'/'; }
    QString root() const { return folder() + QStringLiteral("osm/"); }

    // Writes a tile of one colour at root/mapType/zoom/x/y.png, so (2, 3, 0) becomes
    // osm/osm/2/3/0.png below the program folder: the first osm is the tree, the second the map
    // type. PNG keeps colours exactly, which lets tests compare painted pixels with the colour
    // given here.
    void storeTile(int zoom, quint32 x, quint32 y, QColor colour,
                   const QString& mapType = QStringLiteral("osm"))
    {
        const QString dir = root() + QStringLiteral("%1/%2/%3").arg(mapType).arg(zoom).arg(x);
        QVERIFY(QDir().mkpath(dir));
        QImage tile(256, 256, QImage::Format_RGB32);
        tile.fill(colour);
        QVERIFY(tile.save(dir + QStringLiteral("/%1.png").arg(y), "PNG"));
    }

    // Must run before window(), canvas(), child() and whatever builds on them, as these use
    // m_window without a check. It waits until the window is exposed, because the canvas has its
    // final size only then and the tests compute points from that size. Null means the window did
    // not appear in time.
    MapWindow* open()
    {
        m_window = std::make_unique<MapWindow>(MapWindowSettings{folder(), root(), 64 * 1024 * 1024});
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            return nullptr;
        return m_window.get();
    }
    MapWindow* window() const { return m_window.get(); }
    MapCanvas* canvas() const { return m_window->canvas(); }
    // Finds a widget by its object name and its type. A name or type that does not fit gives null,
    // and the callers use the result unchecked, so a widget renamed in the window has to be
    // renamed in these tests as well.
    template <typename T> T* child(const char* name) const
    {
        return m_window->findChild<T*>(QLatin1String(name));
    }

    // Shows zoom with the given world pixel in the middle of the map.
    void show(int zoom, QPointF centre) { canvas()->setView(MapView(zoom, centre, canvas()->size())); }
    QPointF pointAtWorld(QPointF world) const { return canvas()->view().pointAtWorld(world); }

    // The map as painted once every tile it asked for is decoded.
    QImage frame() const
    {
        // Painting is what asks the cache for tiles, so paint and wait take turns. Three rounds
        // also cover tiles that are asked for only by a later paint, and the last grab then draws
        // from decoded images.
        for (int pass = 0; pass < 3; ++pass) {
            canvas()->grab();
            m_window->cache()->waitForDecoding();
        }
        return canvas()->grab().toImage();
    }
    // Converts with the view as it is now, so the frame must have been taken since the view last
    // changed. The point is rounded to a whole pixel; tests therefore sample the middle of a tile
    // unless they look for a border.
    QColor pixelAtWorld(const QImage& frame, QPointF world) const
    {
        return frame.pixelColor(pointAtWorld(world).toPoint());
    }

    // Ctrl+A selects the old text so that typing replaces it, and Tab leaves the field, which ends
    // the edit as it does for a user. An empty text types nothing and so does not clear a field
    // that was filled before.
    void typeInto(QWidget* field, const QString& text) const
    {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Tab);
    }
    // The fields come in the order west, south, east, north, and all four must be given, even if
    // empty. They are texts and not numbers so that a test can type decimal commas or words.
    void typeArea(const QStringList& fields, int minZoom, int maxZoom) const
    {
        const char* names[4] = {"westField", "southField", "eastField", "northField"};
        for (int k = 0; k < 4; ++k)
            typeInto(child<QLineEdit>(names[k]), fields.at(k));
        typeInto(child<QSpinBox>("maxZoomBox"), QString::number(maxZoom));
        typeInto(child<QSpinBox>("minZoomBox"), QString::number(minZoom));
    }
    void pressRequest() const { QTest::mouseClick(child<QPushButton>("requestButton"), Qt::LeftButton); }
    // A missing file and an empty one both give an empty array; requestFileExists() tells them
    // apart.
    QByteArray requestFile() const
    {
        QFile file(requestFilePath(folder()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool requestFileExists() const { return QFileInfo::exists(requestFilePath(folder())); }

    // The real program beside its INI, fetching map type osm from server.
    void installOrvanto(const HttpServer& server)
    {
        // The copy keeps the file's permissions, so the program stays executable. This must be
        // done before the request is pressed, as the window starts the program from this folder.
        QVERIFY(QFile::copy(QStringLiteral(ORVANTO_EXECUTABLE), folder() + QStringLiteral("orvanto")));
        QFile ini(folder() + QStringLiteral("orvanto.INI"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[SETTINGS]\nSTime=4\nTimeEnd=1\nProEnd=0\nTopServer=0\n[SERVERLIST]\n0|0|" +
                  server.url(QStringLiteral("/t/")).toUtf8() + "|osm|\n");
    }

    // Holds the folder's lock as a running copy of Orvanto does, so the window starts none.
    void actAsRunningOrvanto()
    {
        QCOMPARE(m_lock.take(instanceLockPath(folder())), InstanceLock::Result::Taken);
    }

private:
    // Members are destroyed in reverse order: the window goes before the temporary folder it works
    // on is removed. Keep m_dir first.
    QTemporaryDir m_dir;
    std::unique_ptr<MapWindow> m_window;
    InstanceLock m_lock;
};

// True for the two greys of the pattern, 200 and 170, and only when all three channels are equal.
// A tinted square or a scaled tile therefore does not count as empty.
bool isGreyCheck(QColor colour)
{
    return colour.red() == colour.green() && colour.green() == colour.blue() &&
           (colour.red() == 200 || colour.red() == 170);
}

// The window as it looks, into docs/screenshots/ when ORVANTO_SCREENSHOT_DIR names that folder.
void saveScreenshot(QWidget* window, const char* name)
{
    // Without the variable nothing is saved, so ordinary test runs write no pictures.
    const QString folder = qEnvironmentVariable("ORVANTO_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        QVERIFY(window->grab().save(folder + u'/' + QLatin1String(name), "PNG"));
}

// Builds the expected request file: one tile a line with a line break after the last one too, so
// two entries a and b give "a\nb\n".
QByteArray lines(const QStringList& tiles)
{
    return (tiles.join(u'\n') + u'\n').toUtf8();
}

} // namespace

// Every test makes its own temporary folder, so the tests share no files and each can be run
// alone.
class TestMapWindow final : public QObject {
    Q_OBJECT

private slots:
    void mapDrawsTilesGapsAndEmptySquares()
    {
        MapFixture fixture;
        fixture.storeTile(1, 0, 0, QColor(0, 255, 0));
        fixture.storeTile(2, 3, 0, QColor(255, 0, 0));
        QVERIFY(fixture.open());
        // The world is 256 * 2^2 = 1024 pixels wide at zoom 2, so (512, 512) is its middle. A
        // world pixel divided by 256 gives the tile: (896, 128) lies in tile (3, 0), which is
        // stored.
        fixture.show(2, QPointF(512, 512));
        const QImage frame = fixture.frame();
        // Stored at the shown zoom: as it is.
        QCOMPARE(fixture.pixelAtWorld(frame, QPointF(3 * 256 + 128, 128)), QColor(255, 0, 0));
        // Missing at zoom 2, stored at zoom 1: the zoom 1 tile scaled up, tinted.
        const QColor gap = fixture.pixelAtWorld(frame, QPointF(256 + 128, 256 + 128));
        // Tile (1, 1) at zoom 2 lies under tile (0, 0) at zoom 1, which is pure green. Green must
        // still lead, but the colour must differ from the stored one and hold some blue, which
        // shows the tint.
        QVERIFY2(gap != QColor(0, 255, 0) && gap.green() > gap.red() && gap.green() > gap.blue() &&
                     gap.blue() > 0,
                 qPrintable(gap.name()));
        // Nothing stored at zoom 2, 1 or 0 there: the grey check pattern.
        QVERIFY2(isGreyCheck(fixture.pixelAtWorld(frame, QPointF(2 * 256 + 128, 3 * 256 + 128))),
                 qPrintable(fixture.pixelAtWorld(frame, QPointF(2 * 256 + 128, 3 * 256 + 128)).name()));
        // Tile (3, 1) lies directly below the stored red tile, but its parent (1, 0) at zoom 1 is
        // missing. A neighbour must not fill the gap; only lower zooms may.
        QVERIFY(isGreyCheck(fixture.pixelAtWorld(frame, QPointF(3 * 256 + 128, 256 + 128))));

        // The grid's lines lie on the tile borders.
        fixture.child<QCheckBox>("gridBox")->setChecked(true);
        const QImage grid = fixture.frame();
        // x = 768 is the border between columns 2 and 3. y = 200 is away from the row borders at 0
        // and 256, so only the vertical line is hit. The line must be a dark grey, and the tile's
        // middle stays untouched.
        const QColor border = fixture.pixelAtWorld(grid, QPointF(3 * 256, 200));
        QVERIFY2(border.red() < 64 && border.green() == border.red() && border.blue() == border.red(),
                 qPrintable(border.name()));
        QCOMPARE(fixture.pixelAtWorld(grid, QPointF(3 * 256 + 128, 200)), QColor(255, 0, 0));
    }

    void coverageShowsStoredAndMissingTilesInTwoColours()
    {
        MapFixture fixture;
        fixture.storeTile(3, 2, 2, QColor(255, 255, 255));
        // This tile lies under both sampled places and gives them the same white ground, so a
        // difference in colour can come only from the coverage.
        fixture.storeTile(1, 0, 0, QColor(255, 255, 255));
        QVERIFY(fixture.open());
        fixture.show(2, QPointF(512, 512));
        // Coverage is counted at zoom 3 while zoom 2 is shown, so each zoom 3 tile covers 128
        // pixels. Tile (2, 2) has its middle at 2 * 128 + 64 = 320 in both directions.
        fixture.child<QSpinBox>("coverageZoomBox")->setValue(3);
        fixture.child<QCheckBox>("coverageBox")->setChecked(true);
        const QImage frame = fixture.frame();
        // Zoom 3 tile (2, 2) is stored, its neighbour (3, 2) is not; both lie under zoom 1 tile (0, 0).
        const QColor stored = fixture.pixelAtWorld(frame, QPointF(2 * 128 + 64, 2 * 128 + 64));
        const QColor missing = fixture.pixelAtWorld(frame, QPointF(3 * 128 + 64, 2 * 128 + 64));
        QVERIFY2(stored.green() > stored.red() && stored.green() > stored.blue(), qPrintable(stored.name()));
        QVERIFY2(missing.red() > missing.green() && missing.red() > missing.blue(),
                 qPrintable(missing.name()));
    }

    void dragWheelAndKeysMoveTheMap()
    {
        MapFixture fixture;
        QVERIFY(fixture.open());
        MapCanvas* canvas = fixture.canvas();
        fixture.show(4, QPointF(2048, 2048));

        QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(100, 100));
        QTest::mouseMove(canvas, QPoint(130, 110));
        QTest::mouseMove(canvas, QPoint(160, 130));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(160, 130));
        // The pointer went from (100, 100) to (160, 130). The map follows it by 60 and 30 pixels,
        // so the centre moves the opposite way, to (1988, 2018).
        QCOMPARE(canvas->view().centre(), QPointF(2048 - 60, 2048 - 30));
        QVERIFY(!canvas->box()); // a drag without Shift draws no box

        const QPointF pointer(200, 150);
        const QPointF place = canvas->view().degreesAt(pointer);
        // Sends a wheel event straight to the canvas. Qt counts wheel angles in eighths of a
        // degree, and a usual notch is 15 degrees, thus 120. One full notch is one zoom step here.
        const auto turnWheel = [&](int eighths) {
            QWheelEvent wheel(pointer, canvas->mapToGlobal(pointer), {}, QPoint(0, eighths), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(canvas, &wheel);
        };
        turnWheel(120);
        QCOMPARE(canvas->view().zoom(), 5);
        // Zooming keeps the place under the pointer fixed, not the middle of the map. QPointF
        // compares with a small tolerance, so rounding in the conversion to degrees and back does
        // no harm.
        QCOMPARE(canvas->view().degreesAt(pointer), place);
        turnWheel(60); // half steps of a fine wheel add up
        QCOMPARE(canvas->view().zoom(), 5);
        turnWheel(60);
        QCOMPARE(canvas->view().zoom(), 6);
        turnWheel(-120);
        QCOMPARE(canvas->view().zoom(), 5);
        QCOMPARE(canvas->view().degreesAt(pointer), place);

        const QPointF centre = canvas->view().centre();
        QTest::keyClick(canvas, Qt::Key_Right);
        QTest::keyClick(canvas, Qt::Key_Down);
        // World y grows towards the south, so Down adds to y just as Right adds to x.
        QCOMPARE(canvas->view().centre(), centre + QPointF(MapCanvas::keyPanPixels, MapCanvas::keyPanPixels));
        QTest::keyClick(canvas, Qt::Key_Minus);
        QCOMPARE(canvas->view().zoom(), 4);
        QTest::keyClick(canvas, Qt::Key_Plus);
        QTest::keyClick(canvas, Qt::Key_Plus);
        QCOMPARE(canvas->view().zoom(), 6);
    }

    void statusBarNamesThePlaceUnderThePointer()
    {
        MapFixture fixture;
        fixture.storeTile(2, 1, 1, QColor(0, 0, 255));
        QVERIFY(fixture.open());
        fixture.show(2, QPointF(512, 512));
        auto* label = fixture.child<QLabel>("pointerLabel");
        QTest::mouseMove(fixture.canvas(), fixture.pointAtWorld(QPointF(512, 512)).toPoint());
        // World pixel 512 is exactly the border between tiles 1 and 2. It belongs to the tile on
        // the right and below, hence 2/2/2.
        QCOMPARE(label->text(),
                 QStringLiteral("Länge 0.00000°   Breite 0.00000°   Zoom 2   Kachel 2/2/2 fehlt"));
        QTest::mouseMove(fixture.canvas(), fixture.pointAtWorld(QPointF(256 + 10, 256 + 10)).toPoint());
        QVERIFY2(label->text().endsWith(QStringLiteral("Zoom 2   Kachel 2/1/1 vorhanden")),
                 qPrintable(label->text()));
        // 266 of 1024 pixels is 266 / 1024 * 360 - 180 = -86.484375 degrees, shown with five
        // decimals. World pixel 266 also lies ten pixels inside tile 1, the one that is stored.
        QVERIFY2(label->text().startsWith(QStringLiteral("Länge -86.48438°   Breite 65.")),
                 qPrintable(label->text()));
    }

    // Keys, wheel and drags alike: the status bar names the place under the pointer, or the middle of
    // the map when the pointer is elsewhere.
    void statusBarFollowsEveryZoomAndPan()
    {
        MapFixture fixture;
        QVERIFY(fixture.open());
        fixture.show(2, QPointF(512, 512));
        auto* label = fixture.child<QLabel>("pointerLabel");
        MapCanvas* canvas = fixture.canvas();
        const QPointF middle(canvas->width() / 2.0, canvas->height() / 2.0);
        QEvent leave(QEvent::Leave); // the pointer is elsewhere
        QApplication::sendEvent(canvas, &leave);
        // Works out the expected text from the current view, so a label not updated after the last
        // change of view does not match. The blank after the zoom keeps zoom 2 from matching 20 or
        // more.
        const auto names = [&](QPointF point) {
            const QPointF degrees = canvas->view().degreesAt(point);
            return label->text().startsWith(QStringLiteral("Länge %1°   Breite %2°   Zoom %3 ")
                                                .arg(degrees.x(), 0, 'f', 5)
                                                .arg(degrees.y(), 0, 'f', 5)
                                                .arg(canvas->view().zoom()));
        };
        QTest::keyClick(canvas, Qt::Key_Plus);
        QCOMPARE(canvas->view().zoom(), 3);
        QVERIFY2(names(middle), qPrintable(label->text()));
        QTest::keyClick(canvas, Qt::Key_Right);
        QVERIFY2(names(middle), qPrintable(label->text()));
        const QPoint pointer(100, 120);
        QTest::mouseMove(canvas, pointer);
        QTest::keyClick(canvas, Qt::Key_Minus);
        QCOMPARE(canvas->view().zoom(), 2);
        QVERIFY2(names(pointer), qPrintable(label->text()));
        QTest::keyClick(canvas, Qt::Key_Up);
        QVERIFY2(names(pointer), qPrintable(label->text()));
        QTest::mousePress(canvas, Qt::LeftButton, {}, pointer);
        QTest::mouseMove(canvas, pointer + QPoint(40, 30));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, pointer + QPoint(40, 30));
        // The map moves along with the pointer, so the same place stays under it during a drag.
        // The label is right only if it takes the new view and the new pointer position together.
        QVERIFY2(names(pointer + QPoint(40, 30)), qPrintable(label->text()));
    }

    // Typed degrees move the view to show the whole area; a box drawn on the map leaves the view.
    void typedAreaIsShown()
    {
        MapFixture fixture;
        QVERIFY(fixture.open());
        // Starts near the north-west corner of the world, far from the typed area, so the view has
        // to move and to zoom in.
        fixture.show(2, QPointF(100, 100));
        fixture.typeArea({QStringLiteral("13,0883"), QStringLiteral("52,3382"), QStringLiteral("13,7611"),
                          QStringLiteral("52,6755")},
                         10, 12);
        MapCanvas* canvas = fixture.canvas();
        // The area is 13.7611 - 13.0883 = 0.6728 degrees wide. At zoom 9 the world has 131072
        // pixels, about 364 a degree, so the area takes about 245 pixels, and twice that at zoom
        // 10.
        QVERIFY2(canvas->view().zoom() >= 9, qPrintable(QString::number(canvas->view().zoom())));
        const QRectF shown = canvas->view().rectOfBox(*canvas->box());
        QVERIFY(QRectF(canvas->rect()).contains(shown));
        // Together with the check above this bounds the zoom from both sides: the area must fit
        // into the canvas, but has to fill more than a quarter of it in at least one direction.
        QVERIFY(shown.width() > canvas->width() / 4.0 || shown.height() > canvas->height() / 4.0);
        const MapView before = canvas->view();
        const QPoint from = canvas->rect().center() - QPoint(50, 50);
        QTest::mousePress(canvas, Qt::LeftButton, Qt::ShiftModifier, from);
        QTest::mouseMove(canvas, from + QPoint(100, 100));
        QTest::mouseRelease(canvas, Qt::LeftButton, Qt::ShiftModifier, from + QPoint(100, 100));
        // Going from one field to the next ends an edit in which nothing was typed. The
        // coordinates in the fields come from the drawn box then, and must not be taken for typed
        // ones that move the map.
        fixture.child<QLineEdit>("westField")->setFocus();
        fixture.child<QLineEdit>("eastField")->setFocus();
        QCOMPARE(canvas->view().zoom(), before.zoom());
        QCOMPARE(canvas->view().centre(), before.centre());
    }

    void folderOfTheTreeThatCannotBeReadIsNamed()
    {
        MapFixture fixture;
        fixture.storeTile(1, 0, 0, QColor(0, 255, 0));
        QVERIFY(QDir().mkpath(fixture.root() + QStringLiteral("osm")));
        QFile blocker(fixture.root() + QStringLiteral("osm/2")); // a file where zoom 2's folder belongs
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(fixture.open());
        auto* label = fixture.child<QLabel>("treeLabel");
        fixture.show(2, QPointF(512, 512));
        // The picture is not used. The paint at zoom 2 is wanted because it looks for tiles where
        // the file blocks the folder.
        fixture.frame();
        fixture.window()->refreshTree();
        QVERIFY2(label->text().contains(QStringLiteral("kann nicht gelesen werden")),
                 qPrintable(label->text()));
        QVERIFY(blocker.remove());
        // The notice goes away with its cause: once the blocking file is removed, a refresh has to
        // empty the label.
        fixture.window()->refreshTree();
        QCOMPARE(label->text(), QString());
    }

    // Shift-drag a box, set the zoom range, press "Anfordern": the missing tiles as one list.
    void boxDrawnOnTheMapRequestsItsMissingTiles()
    {
        MapFixture fixture;
        fixture.storeTile(2, 1, 1, QColor(0, 0, 255));
        fixture.storeTile(3, 3, 3, QColor(0, 0, 255));
        // With the lock taken the window starts no program, so nothing removes the request file
        // before it is compared.
        fixture.actAsRunningOrvanto();
        QVERIFY(fixture.open());
        MapCanvas* canvas = fixture.canvas();
        fixture.show(2, QPointF(512, 512));
        // World pixels of zoom 2: x 300..700 is tiles 1..2, y 300..600 is tiles 1..2.
        const QPoint from = fixture.pointAtWorld(QPointF(300, 300)).toPoint();
        const QPoint to = fixture.pointAtWorld(QPointF(700, 600)).toPoint();
        QTest::mousePress(canvas, Qt::LeftButton, Qt::ShiftModifier, from);
        QTest::mouseMove(canvas, (from + to) / 2);
        QTest::mouseMove(canvas, to);
        QTest::mouseRelease(canvas, Qt::LeftButton, Qt::ShiftModifier, to);
        QCOMPARE(canvas->view().centre(), QPointF(512, 512)); // Shift-drag does not pan
        QVERIFY(canvas->box());
        // Uses the rounded screen points of the drag and not the world pixels 300 and 700, as the
        // window knows only the former. Otherwise the texts could differ within their six
        // decimals.
        const GeoBox expected = canvas->view().boxBetween(from, to);
        QCOMPARE(fixture.child<QLineEdit>("westField")->text(), QString::number(expected.west, 'f', 6));
        QCOMPARE(fixture.child<QLineEdit>("northField")->text(), QString::number(expected.north, 'f', 6));

        fixture.typeInto(fixture.child<QSpinBox>("maxZoomBox"), QStringLiteral("3"));
        fixture.typeInto(fixture.child<QSpinBox>("minZoomBox"), QStringLiteral("2"));
        auto* table = fixture.child<QTableWidget>("countTable");
        QCOMPARE(table->rowCount(), 3);
        // The columns are zoom, tiles in the area and tiles stored. At zoom 3 all pixels double: x
        // 600..1400 is tiles 2..5 and y 600..1200 is tiles 2..4, so 4 * 3 = 12. One tile is stored
        // at each zoom.
        const QStringList rows[3] = {{QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("1")},
                                     {QStringLiteral("3"), QStringLiteral("12"), QStringLiteral("1")},
                                     {QStringLiteral("Summe"), QStringLiteral("16"), QStringLiteral("2")}};
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column)
                QCOMPARE(table->item(row, column)->text(), rows[row].at(column));
        }

        fixture.pressRequest();
        // Sorted by zoom, then x, then y. The stored tiles 2/1/1 and 3/3/3 are left out, which
        // leaves 16 - 2 = 14 lines, and the same number is the progress bar's maximum.
        QCOMPARE(fixture.requestFile(),
                 lines({QStringLiteral("osm 2 1 2"), QStringLiteral("osm 2 2 1"), QStringLiteral("osm 2 2 2"),
                        QStringLiteral("osm 3 2 2"), QStringLiteral("osm 3 2 3"), QStringLiteral("osm 3 2 4"),
                        QStringLiteral("osm 3 3 2"), QStringLiteral("osm 3 3 4"), QStringLiteral("osm 3 4 2"),
                        QStringLiteral("osm 3 4 3"), QStringLiteral("osm 3 4 4"), QStringLiteral("osm 3 5 2"),
                        QStringLiteral("osm 3 5 3"), QStringLiteral("osm 3 5 4")}));
        QCOMPARE(fixture.child<QLabel>("noticeLabel")->text(), QString());
        QVERIFY(fixture.child<QProgressBar>("progressBar")->isVisible());
        QCOMPARE(fixture.child<QProgressBar>("progressBar")->maximum(), 14);
    }

    // Typed into the fields, with "Vorhandene erneuern": every tile, the stored ones too.
    void renewRequestsStoredTilesToo()
    {
        MapFixture fixture;
        fixture.storeTile(1, 1, 0, QColor(0, 0, 255));
        fixture.actAsRunningOrvanto();
        QVERIFY(fixture.open());
        // The area lies east of 0 degrees and north of the equator, so at zoom 1 it is the single
        // tile (1, 0), and that one is stored.
        fixture.typeArea(
            {QStringLiteral("0,5"), QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("30,25")}, 1,
            1); // German decimal commas
        QCOMPARE(fixture.child<QLabel>("noticeLabel")->text(), QString());
        QVERIFY(fixture.canvas()->box());
        QCOMPARE(fixture.canvas()->box()->west, 0.5);
        fixture.pressRequest();
        QCOMPARE(fixture.child<QLabel>("noticeLabel")->text(),
                 QStringLiteral("Alle 1 Kacheln des Gebiets sind schon vorhanden."));
        QVERIFY(!fixture.requestFileExists());
        fixture.child<QCheckBox>("renewBox")->setChecked(true);
        fixture.pressRequest();
        QCOMPARE(fixture.requestFile(), lines({QStringLiteral("osm 1 1 0")}));
    }

    // West east of east: the area crosses the date line, drawn and requested on both sides, counted once.
    void areaAcrossTheDateLineIsRequestedOnBothSides()
    {
        MapFixture fixture;
        fixture.storeTile(3, 7, 3, QColor(0, 0, 255));
        fixture.actAsRunningOrvanto();
        QVERIFY(fixture.open());
        fixture.typeArea(
            {QStringLiteral("170"), QStringLiteral("-10"), QStringLiteral("-170"), QStringLiteral("10")}, 2,
            3);
        QCOMPARE(fixture.child<QLabel>("noticeLabel")->text(), QString());
        auto* table = fixture.child<QTableWidget>("countTable");
        QCOMPARE(table->rowCount(), 3);
        // At zoom 3 a tile is 45 degrees wide: 170 degrees east falls into column 7, 170 degrees
        // west into column 0. The equator adds rows 3 and 4, so 2 * 2 = 4 tiles, not the whole
        // width of the world.
        const QStringList rows[3] = {{QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("0")},
                                     {QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("1")},
                                     {QStringLiteral("Summe"), QStringLiteral("8"), QStringLiteral("1")}};
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column)
                QCOMPARE(table->item(row, column)->text(), rows[row].at(column));
        }
        // The box is drawn at both edges of the world.
        fixture.show(1, QPointF(256, 256)); // the whole world's width in view
        const QImage frame = fixture.frame();
        // At zoom 1 the world is 512 pixels wide, and the area covers about the outer 14 pixels on
        // each side. 3 and 509 lie inside it, 256 outside.
        const QColor west = fixture.pixelAtWorld(frame, QPointF(3, 256));
        const QColor east = fixture.pixelAtWorld(frame, QPointF(509, 256));
        const QColor middle = fixture.pixelAtWorld(frame, QPointF(256, 256));
        QVERIFY2(west != middle && east != middle, qPrintable(west.name() + east.name() + middle.name()));
        saveScreenshot(fixture.window(), "map-dateline.png");
        fixture.pressRequest();
        // Both sides come in one sorted list, column 0 before the columns at the eastern edge, and
        // the stored tile 3/7/3 is left out.
        QCOMPARE(fixture.requestFile(),
                 lines({QStringLiteral("osm 2 0 1"), QStringLiteral("osm 2 0 2"), QStringLiteral("osm 2 3 1"),
                        QStringLiteral("osm 2 3 2"), QStringLiteral("osm 3 0 3"), QStringLiteral("osm 3 0 4"),
                        QStringLiteral("osm 3 7 4")}));
    }

    void badInputGetsANoticeAndWritesNothing_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<int>("minZoom");
        QTest::addColumn<int>("maxZoom");
        QTest::addColumn<QString>("notice");
        QTest::newRow("box without width") << QStringList{QStringLiteral("20"), QStringLiteral("10"),
                                                          QStringLiteral("20"), QStringLiteral("30")}
                                           << 1 << 2 << "keine Breite";
        // Latitudes the wrong way round are an error, unlike longitudes, where west above east
        // means an area across the date line.
        QTest::newRow("south above north") << QStringList{QStringLiteral("5"), QStringLiteral("30"),
                                                          QStringLiteral("20"), QStringLiteral("10")}
                                           << 1 << 2 << "verdreht";
        QTest::newRow("zoom above 30") << QStringList{QStringLiteral("5"), QStringLiteral("10"),
                                                      QStringLiteral("20"), QStringLiteral("30")}
                                       << 1 << 31 << "Zoomstufen";
        QTest::newRow("zoom range turned around") << QStringList{QStringLiteral("5"), QStringLiteral("10"),
                                                                 QStringLiteral("20"), QStringLiteral("30")}
                                                  << 4 << 2 << "größer";
        // The square web map ends at about 85.05 degrees, so there is no tile row for 86.
        QTest::newRow("latitude beyond the edge") << QStringList{QStringLiteral("5"), QStringLiteral("10"),
                                                                 QStringLiteral("20"), QStringLiteral("86")}
                                                  << 1 << 2 << "Breite";
        QTest::newRow("not a number") << QStringList{QStringLiteral("5"), QStringLiteral("zehn"),
                                                     QStringLiteral("20"), QStringLiteral("30")}
                                      << 1 << 2 << "Keine Zahl";
        QTest::newRow("no box") << QStringList{QStringLiteral(""), QStringLiteral(""), QStringLiteral(""),
                                               QStringLiteral("")}
                                << 1 << 2 << "Noch kein Gebiet";
        // Zoom 12 alone has more than 16 million tiles here. The request must be refused before a
        // list is written.
        QTest::newRow("too many tiles") << QStringList{QStringLiteral("-180"), QStringLiteral("-85"),
                                                       QStringLiteral("180"), QStringLiteral("85")}
                                        << 0 << 12 << "kleineres Gebiet";
    }
    void badInputGetsANoticeAndWritesNothing()
    {
        QFETCH(QStringList, fields);
        QFETCH(int, minZoom);
        QFETCH(int, maxZoom);
        QFETCH(QString, notice);
        MapFixture fixture;
        // Keeps the window from starting a program, should a bad input be accepted by mistake.
        fixture.actAsRunningOrvanto();
        QVERIFY(fixture.open());
        fixture.typeArea(fields, minZoom, maxZoom);
        fixture.pressRequest();
        const QString text = fixture.child<QLabel>("noticeLabel")->text();
        QVERIFY2(text.contains(notice), qPrintable(text));
        QVERIFY(!fixture.requestFileExists());
        QVERIFY(!fixture.child<QProgressBar>("progressBar")->isVisible());
    }

    // A FIFO at a tile's name must not take a decoding thread for good: it is a tile without image.
    void fifoAtTileNameDecodesAsNoImage()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("1/0"))));
        // Opening a FIFO for reading normally blocks until someone opens it for writing. Nobody
        // does so here, and waitForDecoding below would then never return.
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("1/0/0.png"))).constData(), 0644) ==
                0);
        TileImageCache cache;
        cache.setMapTypeDir(dir.path());
        cache.request(1, 0, 0);
        cache.waitForDecoding();
        const QImage* image = cache.image(1, 0, 0);
        QVERIFY(image);
        // The request counts as answered: the cache holds an image, but one of 1 x 1 pixel in
        // place of a real tile.
        QCOMPARE(image->size(), QSize(1, 1));
    }

    // Tiles are decoded at the size they are drawn at; one whose header announces more than 4096
    // pixels on a side (a few KB can announce gigabytes) is not decoded at all but marked.
    void tileIsDecodedAtItsDrawnSize_data()
    {
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<bool>("refused");
        QTest::newRow("256 px, as drawn") << QSize(256, 256) << false;
        QTest::newRow("1024 px") << QSize(1024, 1024) << false;
        // The limit itself is still allowed; 4097 in the last row is the first size beyond it. One
        // side is enough to refuse a tile, even if it has few pixels, as with 4097 x 16.
        QTest::newRow("4096 px, the largest decoded") << QSize(4096, 4096) << false;
        QTest::newRow("5700 px, one bit") << QSize(5700, 5700) << true;
        QTest::newRow("wide beyond 4096") << QSize(4097, 16) << true;
    }

    void tileIsDecodedAtItsDrawnSize()
    {
        QFETCH(QSize, stored);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tile.png"));
        QImage tile(stored, QImage::Format_Mono);
        tile.fill(1);
        QVERIFY(tile.save(path, "PNG"));

        const QImage decoded = decodeTile(path);
        QCOMPARE(decoded.size(), QSize(256, 256));
        const QColor middle = decoded.pixelColor(128, 128);
        // The stored tile is white, so its middle has green at 255 and the condition is false. A
        // refused tile has the size of the others, but its middle is red with little green, and
        // the condition is true.
        QCOMPARE(middle.red() > 150 && middle.green() < 50, refused); // the mark across the gap
    }

    // The map window's memory with tiles that announce huge images stays with the decoded size.
    void hugeTilesHoldLittleOfTheCache()
    {
        QTemporaryDir dir;
        QImage tile(QSize(5700, 5700), QImage::Format_Mono);
        tile.fill(0);
        TileImageCache cache;
        cache.setMapTypeDir(dir.path());
        for (quint32 x = 0; x < 3; ++x) {
            QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("2/%1").arg(x))));
            QVERIFY(tile.save(dir.filePath(QStringLiteral("2/%1/0.png").arg(x)), "PNG"));
            cache.request(2, x, 0);
        }
        cache.waitForDecoding();
        for (quint32 x = 0; x < 3; ++x)
            QVERIFY(cache.image(2, x, 0));
        // Three tiles of 256 x 256 pixels with 4 bytes each are 786432 bytes. A single one kept at
        // full size would need 5700 * 5700 * 4, about 130 million.
        QVERIFY2(cache.bytesHeld() <= 3 * 256 * 256 * 4, qPrintable(QString::number(cache.bytesHeld())));
    }

    // No copy holds the folder: the window starts one that ends by itself when done, and the map and
    // the progress bar follow the tiles as they are stored. What Orvanto stored stays as it was.
    void windowStartsOrvantoAndFollowsTheTiles()
    {
        HttpServer server;
        QVERIFY(server.listen());
        server.setGenerator(QStringLiteral("/t/"), [](const QString& path) { return tileImage(path); });
        MapFixture fixture;
        fixture.storeTile(0, 0, 0, QColor(0, 0, 255));
        fixture.installOrvanto(server);
        // Read before the window opens, to be compared at the end with what the program's run
        // left.
        const QByteArray ini = readFile(fixture.folder() + QStringLiteral("orvanto.INI"));
        QVERIFY(fixture.open());
        fixture.typeArea(
            {QStringLiteral("-180"), QStringLiteral("-85"), QStringLiteral("180"), QStringLiteral("85")}, 0,
            2); // 21 tiles, 20 of them missing
        QVERIFY(!fixture.window()->index()->contains(2, 3, 3));
        fixture.pressRequest();
        auto* progress = fixture.child<QProgressBar>("progressBar");
        QCOMPARE(progress->maximum(), 20);
        // The held lock is the sign that the window started the program. The waiting checks from
        // here on keep the event loop running, which the window, the server and their timers need.
        QTRY_VERIFY_WITH_TIMEOUT(isLockHeld(instanceLockPath(fixture.folder())), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(progress->value(), 20, 30000);
        QVERIFY(fixture.window()->index()->contains(2, 3, 3));
        auto* table = fixture.child<QTableWidget>("countTable");
        QTRY_COMPARE(table->item(table->rowCount() - 1, 2)->text(), QStringLiteral("21"));
        QTRY_COMPARE_WITH_TIMEOUT(fixture.child<QLabel>("runLabel")->text(),
                                  QStringLiteral("Fertig: 20 von 20 angeforderten Kacheln gespeichert."),
                                  20000);
        // One request for each missing tile: none was fetched twice, and the stored tile of zoom 0
        // not at all.
        QCOMPARE(server.requestCount(), 20);
        QTRY_VERIFY_WITH_TIMEOUT(!isLockHeld(instanceLockPath(fixture.folder())), 30000);
        QCOMPARE(readFile(fixture.folder() + QStringLiteral("orvanto.INI")), ini);
    }

    // Tiles the server does not have: counted per reason from gettiles.failed, marked red on the map,
    // and asked for again with one press once the server has them.
    void failedTilesAreShownWithTheirReasonsAndRequestedAgain()
    {
        HttpServer server;
        QVERIFY(server.listen());
        server.setGenerator(QStringLiteral("/t/"), [](const QString& path) { return tileImage(path); });
        // Answers for zoom 2 only; paths of zoom 1 still get images from the generator. Of the 20
        // missing tiles 4 are stored and 16 fail.
        server.setBody(QStringLiteral("/t/2/"), "nicht da", 404);
        MapFixture fixture;
        fixture.storeTile(0, 0, 0, QColor(0, 0, 255));
        fixture.installOrvanto(server);
        QVERIFY(fixture.open());
        fixture.typeArea(
            {QStringLiteral("-180"), QStringLiteral("-85"), QStringLiteral("180"), QStringLiteral("85")}, 0,
            2); // 20 tiles missing, 16 of them at zoom 2
        fixture.pressRequest();
        auto* failed = fixture.child<QLabel>("failedLabel");
        QTRY_COMPARE_WITH_TIMEOUT(
            failed->text(),
            QStringLiteral("Fehlgeschlagen: 16 Kacheln, rot markiert:\n16 × HTTP 404 bei %1")
                .arg(QUrl(server.url(QStringLiteral("/"))).authority()),
            40000);
        QTRY_VERIFY(fixture.child<QLabel>("runLabel")->text().startsWith(QStringLiteral("Fertig: 4 von 20")));
        auto* retry = fixture.child<QPushButton>("retryButton");
        QVERIFY(retry->isVisible() && retry->isEnabled());
        fixture.child<QCheckBox>("renewBox")->setChecked(false);
        fixture.show(2, QPointF(512, 512));
        const QImage frame = fixture.frame();
        saveScreenshot(fixture.window(), "map-failed-tiles.png");
        const QColor marked = fixture.pixelAtWorld(frame, QPointF(2 * 256 + 128, 3 * 256 + 128));
        // The margin of 40 separates the mark from a tile that merely happens to be slightly red.
        // The sampled tile (2, 3) is one of the 16 that failed.
        QVERIFY2(marked.red() > marked.green() + 40 && marked.red() > marked.blue() + 40,
                 qPrintable(marked.name()));
        // The first copy must have ended before the retry, so that the press meets a free folder
        // and has to start the program again.
        QTRY_VERIFY_WITH_TIMEOUT(!isLockHeld(instanceLockPath(fixture.folder())), 30000);

        server.setGenerator(QStringLiteral("/t/2/"), [](const QString& path) { return tileImage(path); });
        QTest::mouseClick(retry, Qt::LeftButton);
        QCOMPARE(fixture.requestFile().count('\n'), 16);
        QTRY_COMPARE_WITH_TIMEOUT(fixture.window()->index()->contains(2, 3, 3), true, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(failed->text(), QString(), 30000);
        QVERIFY(!retry->isVisible());
        // Waits for the program to end, as the fixture removes its folder when the test returns.
        QTRY_VERIFY_WITH_TIMEOUT(!isLockHeld(instanceLockPath(fixture.folder())), 30000);
    }

    // A package from orvanto-export, opened read-only: drawn and counted as the tree, with its
    // attribution, nothing requested, nothing written into it.
    void packageIsShownReadOnly()
    {
        MapFixture fixture;
        fixture.storeTile(1, 0, 0, QColor(0, 200, 0));
        fixture.storeTile(2, 1, 1, QColor(200, 0, 200));
        const QString package = fixture.folder() + QStringLiteral("karte.mbtiles");
        QProcess exporter;
        exporter.start(QStringLiteral(ORVANTO_EXPORT_EXECUTABLE),
                       {QStringLiteral("--name"), QStringLiteral("Beispielkarte"),
                        QStringLiteral("--attribution"), QStringLiteral("<b>Beispiel</b> Kacheln"),
                        fixture.root() + QStringLiteral("osm"), package});
        QVERIFY(exporter.waitForFinished(30000) && exporter.exitCode() == 0);
        QVERIFY(QDir(fixture.root()).removeRecursively()); // only the package is left to show
        const QByteArray before = readFile(package);

        // This window has neither program folder nor tree. It is a local object and the fixture's
        // own window is never opened, so of the fixture only helpers that do without m_window may
        // be used here.
        MapWindow window(MapWindowSettings{{}, {}, 64 * 1024 * 1024, true});
        QString error;
        QVERIFY2(window.openPackage(package, &error), qPrintable(error));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        MapCanvas* canvas = window.canvas();
        // The attribution was exported with markup; the map shows the plain text.
        QCOMPARE(canvas->attribution(), QStringLiteral("Beispiel Kacheln"));
        QCOMPARE(window.findChild<QComboBox*>(QStringLiteral("mapTypeBox"))->currentText(),
                 QStringLiteral("Beispielkarte"));
        canvas->setView(MapView(2, QPointF(512, 512), canvas->size()));
        for (int pass = 0; pass < 3; ++pass) {
            canvas->grab();
            window.cache()->waitForDecoding();
        }
        const QImage frame = canvas->grab().toImage();
        QCOMPARE(frame.pixelColor(canvas->view().pointAtWorld(QPointF(256 + 128, 256 + 128)).toPoint()),
                 QColor(200, 0, 200));
        saveScreenshot(&window, "map-package.png");

        const char* names[4] = {"westField", "southField", "eastField", "northField"};
        const QStringList fields{QStringLiteral("-180"), QStringLiteral("0"), QStringLiteral("0"),
                                 QStringLiteral("85")};
        for (int k = 0; k < 4; ++k)
            fixture.typeInto(window.findChild<QLineEdit*>(QLatin1String(names[k])), fields.at(k));
        fixture.typeInto(window.findChild<QSpinBox*>(QStringLiteral("maxZoomBox")), QStringLiteral("2"));
        fixture.typeInto(window.findChild<QSpinBox*>(QStringLiteral("minZoomBox")), QStringLiteral("1"));
        auto* table = window.findChild<QTableWidget*>(QStringLiteral("countTable"));
        // The area is the north-western quarter of the world: 1 tile at zoom 1 and 2 * 2 at zoom 2
        // make 5. Its east and south edges lie exactly on tile borders and do not bring in the
        // tiles beyond.
        QCOMPARE(table->item(table->rowCount() - 1, 1)->text(), QStringLiteral("5"));
        QCOMPARE(table->item(table->rowCount() - 1, 2)->text(), QStringLiteral("2"));
        auto* request = window.findChild<QPushButton*>(QStringLiteral("requestButton"));
        QVERIFY(!request->isEnabled());
        // The button is disabled, so the click must have no effect.
        QTest::mouseClick(request, Qt::LeftButton);
        QVERIFY(!fixture.requestFileExists());
        QCOMPARE(readFile(package), before);

        // A file that is no package: a German reason, the package still shown.
        const QString notes = fixture.folder() + QStringLiteral("notizen.mbtiles");
        QFile file(notes);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keine Datenbank\n");
        file.close();
        QVERIFY(!window.openPackage(notes, &error));
        QCOMPARE(error, notes + QStringLiteral(" ist kein MBTiles-Paket (keine SQLite-Datenbank)."));
        // openPackage fails without giving up what it had: the first package's attribution is
        // still there.
        QCOMPARE(canvas->attribution(), QStringLiteral("Beispiel Kacheln"));
    }

    // More than 32767 tiles: lists of at most 32767, each written once Orvanto took the one before.
    void bigAreaIsSplitAndEachListWaitsForTheOneBefore()
    {
        MapFixture fixture;
        fixture.storeTile(8, 0, 0, QColor(0, 0, 255));
        fixture.actAsRunningOrvanto();
        QVERIFY(fixture.open());
        fixture.typeArea(
            {QStringLiteral("-180"), QStringLiteral("-85"), QStringLiteral("180"), QStringLiteral("85")}, 8,
            8); // 256 x 256 tiles, one of them stored
        fixture.pressRequest();
        const QByteArray first = fixture.requestFile();
        // Column 0 lacks its stored tile, so columns 0..127 have 128 * 256 - 1 = 32767 tiles,
        // exactly one full list that ends at 127/255.
        QCOMPARE(first.count('\n'), 32767);
        QVERIFY(first.startsWith("osm 8 0 1\nosm 8 0 2\n"));
        QVERIFY(first.endsWith("osm 8 127 254\nosm 8 127 255\n"));
        QTest::qWait(500); // several rounds of the request timer: the list stays as it was
        QCOMPARE(fixture.requestFile(), first);
        auto* progress = fixture.child<QProgressBar>("progressBar");
        // The maximum counts all lists together: 65536 - 1 = 65535 = 32767 + 32767 + 1.
        QCOMPARE(progress->maximum(), 65535);

        // Taking a list means removing the file. The test does so in the program's place, and the
        // window then writes the next list from its timer, so the test has to wait for it.
        QVERIFY(QFile::remove(requestFilePath(fixture.folder()))); // Orvanto took it
        QTRY_VERIFY(fixture.requestFileExists());
        const QByteArray second = fixture.requestFile();
        QCOMPARE(second.count('\n'), 32767);
        QVERIFY(second.startsWith("osm 8 128 0\n"));
        QVERIFY(second.endsWith("osm 8 255 254\n"));
        QVERIFY(QFile::remove(requestFilePath(fixture.folder())));
        QTRY_VERIFY(fixture.requestFileExists());
        QCOMPARE(fixture.requestFile(), QByteArray("osm 8 255 255\n")); // the one tile left over
        QVERIFY(QFile::remove(requestFilePath(fixture.folder())));
        auto* run = fixture.child<QLabel>("runLabel");
        // The run ends once the last list is taken, although no tile was stored. No empty list may
        // follow.
        QTRY_VERIFY(run->text().startsWith(QStringLiteral("Fertig:")));
        QVERIFY(!fixture.requestFileExists());
    }
};

// The widgets need a full QApplication, so this test, unlike one without windows, needs a Qt
// platform to run on.
QTEST_MAIN(TestMapWindow)
#include "test_map_window.moc"
