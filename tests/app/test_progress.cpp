/*
 * Runs the form inside the test process against a local HTTP server and checks how download
 * outcomes reach the user through the status line, progress bar, tooltips and tile preview.
 * Usually startProgram writes the ini file and loads the form, then runRequest feeds in a request
 * list and waits for its end. After that the tests compare the ListFigures, which start afresh
 * with a new list, and the ServerStats, which are kept by entry id and go on across lists. Widgets
 * may follow the figures a little later, hence the QTRY checks. Other tests call the preview
 * function or the panel directly, without a form.
 */
#include "app/ProgressPanel.h"
#include "app/TilePreview.h"
#include "core/progress/ListProgress.h"
#include "core/servers/ServerFigures.h"
#include "support/DialogCloser.h"
#include "support/FormFixture.h"
#include "support/TileImages.h"
#include "tools/httpserver/HttpServer.h"

#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QtTest>

namespace {

QString serverLine(int kind, const QString& url, const QString& mapType)
{
    return QString::number(kind) + QStringLiteral("|0|") + url + u'|' + mapType + u'|';
}

// The entries keep their order within each kind, and tests rely on that when they pick list lines
// by index. A URL of a local server contains its port, so that server must listen before this
// call.
bool startProgram(FormFixture& fixture, const QStringList& servers, const QString& commandLine = {})
{
    fixture.writeIni("[SETTINGS]\nSTime=1\nWiederholungen=0\n[SERVERLIST]\n" +
                     servers.join(u'\n').toLatin1() + '\n');
    return fixture.load(commandLine);
}

// Reads a request list into the running program and returns when it is done.
bool runRequest(FormFixture& fixture, const QByteArray& request)
{
    FormAccess& form = fixture.form();
    if (!fixture.writeNextRequest(request))
        return false;
    form.PollRequestFile();
    // Done means all three at once: the load manager's timer has stopped, Download1 is back to a
    // single element and the request file is gone. The result goes to the caller's QVERIFY, so a
    // list that does not finish fails there.
    return FormFixture::waitFor([&] {
        return !form.Timer_LoadManager->isActive() && form.Download1.count() == 1 &&
               !QFileInfo::exists(fixture.requestPath());
    });
}

// The first exact match wins. The pointer leads into the list passed in, so it holds only until
// that list changes. Callers read the id straight from it, so the URL has to be in the list they
// name.
const ServerEntry* findServer(const QList<ServerEntry>& servers, const QString& url)
{
    for (const ServerEntry& entry : servers) {
        if (entry.Url == url)
            return &entry;
    }
    return nullptr;
}

// Each line shows its entry's text and the figures of that entry in its tooltip.
void verifyListLines(FormAccess& form)
{
    // A failing QCOMPARE returns from this lambda only, so the second list is still checked after
    // the first one fails. Comparing the counts first keeps the index valid in both the widget and
    // the entries.
    const auto check = [&](const QListWidget* list, const QList<ServerEntry>& servers) {
        QCOMPARE(list->count(), servers.size());
        for (int k = 0; k < list->count(); ++k) {
            QCOMPARE(list->item(k)->text(), ServerListText(servers.at(k)));
            QCOMPARE(list->item(k)->toolTip(),
                     serverFiguresText(form.serverFigures().stats(servers.at(k).id)));
        }
    };
    check(form.List1, form.StandardServers);
    check(form.List2, form.PreferredServers);
}

} // namespace

class TestProgress : public QObject {
    Q_OBJECT

private slots:
    void previewDecodesTheStoredFile()
    {
        QTemporaryDir dir;
        const QString solid = dir.filePath(QStringLiteral("solid.png"));
        QImage red(256, 256, QImage::Format_RGB32);
        red.fill(QColor(200, 10, 10));
        QVERIFY(red.save(solid, "PNG"));
        QImage preview = tilePreviewImage(solid, 64);
        QCOMPARE(preview.size(), QSize(64, 64));
        // Two points near opposite corners show that the tile fills the whole square.
        QCOMPARE(preview.pixel(5, 5), QColor(200, 10, 10).rgb());
        QCOMPARE(preview.pixel(60, 60), QColor(200, 10, 10).rgb());

        // A blank (fully transparent) tile shows the checker behind it, not a uniform square.
        const QString blank = dir.filePath(QStringLiteral("blank.png"));
        QImage clear(256, 256, QImage::Format_ARGB32);
        clear.fill(Qt::transparent);
        QVERIFY(clear.save(blank, "PNG"));
        preview = tilePreviewImage(blank, 64);
        // The two points lie 8 pixels apart in one row and must differ, white against grey, which
        // a uniform background could not give.
        QCOMPARE(preview.pixel(0, 0), QColor(Qt::white).rgb());
        QCOMPARE(preview.pixel(8, 0), QColor(204, 204, 204).rgb());

        const QString broken = dir.filePath(QStringLiteral("broken.png"));
        // The file begins with the full PNG signature, so it looks like a PNG until decoding
        // fails. A broken file and a missing one both give a null image.
        writeFile(broken, "\x89PNG\r\n\x1a\n but nothing after");
        QVERIFY(tilePreviewImage(broken, 64).isNull());
        QVERIFY(tilePreviewImage(dir.filePath(QStringLiteral("missing.png")), 64).isNull());
    }

    // Five tiles: three stored (one of them converted), one given up after an error and a time-out, one
    // undecodable image discarded.
    // On a screen at a scale factor the preview holds a device pixel for each screen pixel, so the
    // edge inside a tile stays sharp instead of being blown up from the small picture.
    void previewIsDrawnAtTheScreensPixelDensity_data()
    {
        // The expected edge length is 64 times the ratio, for example 64 * 1.5 = 96 device pixels.
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<int>("pixels");
        QTest::newRow("scale 1") << qreal(1) << 64;
        QTest::newRow("scale 1.5") << qreal(1.5) << 96;
        QTest::newRow("scale 2") << qreal(2) << 128;
    }

    void previewIsDrawnAtTheScreensPixelDensity()
    {
        QFETCH(qreal, ratio);
        QFETCH(int, pixels);
        QTemporaryDir dir;
        const QString halves = dir.filePath(QStringLiteral("halves.png"));
        QImage tile(256, 256, QImage::Format_RGB32);
        tile.fill(QColor(200, 10, 10));
        // The painter is a temporary that ends with this statement, so painting is finished before
        // the image is saved. The left half stays red, the right half turns blue.
        QPainter(&tile).fillRect(128, 0, 128, 256, QColor(10, 10, 200));
        QVERIFY(tile.save(halves, "PNG"));
        const QImage preview = tilePreviewImage(halves, 64, ratio);
        QCOMPARE(preview.size(), QSize(pixels, pixels));
        QCOMPARE(preview.devicePixelRatio(), ratio);
        QCOMPARE(preview.deviceIndependentSize(), QSizeF(64, 64));
        // The edge lies at half the width. At 96 pixels that is 48, and the samples are 46 and 49,
        // so only pixels 47 and 48 may hold a blend of both colours. A preview enlarged from 64
        // pixels would smear further.
        QCOMPARE(preview.pixel(pixels / 2 - 2, pixels / 2), QColor(200, 10, 10).rgb());
        QCOMPARE(preview.pixel(pixels / 2 + 1, pixels / 2), QColor(10, 10, 200).rgb());
    }

    void finishedListShowsItsOutcomes()
    {
        HttpServer http;
        QVERIFY(http.listen());
        http.setGenerator(QStringLiteral("/good/"), [](const QString& path) { return tileImage(path); });
        http.setBody(QStringLiteral("/error/"), "broken", 500);
        http.setBehaviour(QStringLiteral("/hang/"), HttpServer::Behaviour::Hang);
        // Both sat tiles come from here: 2/1/0 is answered with a JPEG that must be converted,
        // 2/1/1 with bytes that are no image.
        http.setGenerator(QStringLiteral("/jpeg/"), [](const QString& path) {
            return path.endsWith(QStringLiteral("/1.png")) ? QByteArray("no image at all")
                                                           : tileImage(path, "JPEG");
        });
        FormFixture fixture;
        const QString good = http.url(QStringLiteral("/good/")), error = http.url(QStringLiteral("/error/")),
                      hang = http.url(QStringLiteral("/hang/")), jpeg = http.url(QStringLiteral("/jpeg/"));
        QVERIFY(startProgram(fixture, {serverLine(0, good, QStringLiteral("osm")),
                                       serverLine(1, error, QStringLiteral("sea")),
                                       serverLine(0, hang, QStringLiteral("sea")),
                                       serverLine(1, jpeg, QStringLiteral("sat"))}));
        FormAccess& form = fixture.form();
        QCOMPARE(form.progressPanel()->statusText(), QStringLiteral("Keine Liste"));
        // The two osm tiles and the first sat tile are stored. The sea tile fails on both of its
        // servers, once by status 500 and once by time-out, and the second sat tile has no other
        // server to try. That makes 3 stored and 2 given up out of 5.
        QVERIFY(runRequest(fixture, "osm 2 0 0\nsea 2 0 1\nsat 2 1 0\nsat 2 1 1\nosm 2 1 1\n"));

        const ListFigures figures = form.listFigures();
        QCOMPARE(figures.jobs, 5);
        QCOMPARE(figures.stored, 3);
        QCOMPARE(figures.givenUp, 2); // the answer that is no image failed on the only sat server
        QCOMPARE(figures.discarded(), 0);
        QTRY_VERIFY(form.progressPanel()->statusText().startsWith(QStringLiteral("Fertig mit Fehlern: ")));
        const QString status = form.progressPanel()->statusText();
        // The text is matched only up to "0:0", which accepts any duration below ten seconds.
        QVERIFY2(status.startsWith(
                     QStringLiteral("Fertig mit Fehlern: 3 von 5 gespeichert, 2 fehlgeschlagen · Dauer 0:0")),
                 qPrintable(status));
        // 2 failed of 5 jobs give 0.4. The bar's value counts failed jobs as well as stored ones,
        // so it still reaches its maximum of 5.
        QCOMPARE(form.progressPanel()->bar()->failedShare(), 0.4);
        QCOMPARE(form.progressPanel()->bar()->value(), 5);
        QCOMPARE(form.progressPanel()->bar()->maximum(), 5);

        const ServerStats goodStats = form.serverFigures().stats(findServer(form.StandardServers, good)->id);
        QCOMPARE(goodStats.stored, 2);
        QCOMPARE(goodStats.answers, 2);
        QCOMPARE(goodStats.failures(), 0);
        QVERIFY(goodStats.meanAnswerMs() >= 0);
        const ServerStats errorStats =
            form.serverFigures().stats(findServer(form.PreferredServers, error)->id);
        QCOMPARE(errorStats.errors, 1);
        QCOMPARE(errorStats.timeouts, 0);
        // -1 means that no answer time was measured, while 0 is a valid mean. The 500 reply
        // therefore adds an error but no time.
        QCOMPARE(errorStats.meanAnswerMs(), qint64(-1));
        const ServerStats hangStats = form.serverFigures().stats(findServer(form.StandardServers, hang)->id);
        QCOMPARE(hangStats.timeouts, 1);
        QCOMPARE(hangStats.errors, 0);
        const ServerStats jpegStats = form.serverFigures().stats(findServer(form.PreferredServers, jpeg)->id);
        // The bytes that are no image still count as an answer, and as an error too: 2 answers are
        // 1 stored and 1 error.
        QCOMPARE(jpegStats.answers, 2);
        QCOMPARE(jpegStats.stored, 1);
        QCOMPARE(jpegStats.errors, 1);
        verifyListLines(form);
        QCOMPARE(form.List2->item(0)->toolTip(), serverFiguresText(errorStats));

        // The preview shows the tile the log names as stored last, decoded from its file.
        const QRegularExpression storedLine(QStringLiteral("^\\d+-(?: Bild konvertiert - )?(") +
                                                QRegularExpression::escape(form.TargetDir) +
                                                QStringLiteral(".*)$"),
                                            QRegularExpression::MultilineOption);
        // The match returns the first hit, so the newest log line has to stand at the top.
        // Carriage returns are removed first because ".*" would otherwise take them into the path.
        // The target folder is escaped in the pattern, as a path may hold characters with a
        // meaning there.
        const QString lastTile = storedLine.match(form.logText().remove(u'\r')).captured(1);
        QVERIFY(lastTile.endsWith(QStringLiteral(".png")));
        QCOMPARE(form.tilePreview()->shownFile(), lastTile);
        const QImage stored = QImage::fromData(readFile(lastTile));
        QVERIFY(!stored.isNull());
        // Preview pixel 32 is compared with tile pixel 8, so one pixel of the stored tile covers
        // four of the preview in each direction.
        QCOMPARE(form.tilePreview()->shownImage().pixel(32, 32), stored.pixel(8, 8));
    }

    void tooltipNamesTheLastFailure_data()
    {
        // The data rows are built before the server listens, so %PORT% holds the place of a port
        // not yet known. The reason need only be a part of the recorded error.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("reason");
        QTest::newRow("error status") << "http://127.0.0.1:%PORT%/error/"
                                      << "HTTP 500";
        // The top-level domain .invalid is reserved and never resolves, so this row fails in the
        // name lookup.
        QTest::newRow("host unknown") << "http://tiles.invalid/"
                                      << "Could not resolve host: tiles.invalid";
        // Port 99999 lies above the highest possible port, 65535, so the URL is refused before a
        // connection is tried.
        QTest::newRow("URL that cannot be parsed") << "http://127.0.0.1:99999/"
                                                   << "URL using bad/illegal format";
        QTest::newRow("scheme not allowed") << "gopher://127.0.0.1/"
                                            << "gopher";
    }

    void tooltipNamesTheLastFailure()
    {
        QFETCH(QString, url);
        QFETCH(QString, reason);
        HttpServer http;
        QVERIFY(http.listen());
        http.setBody(QStringLiteral("/error/"), "broken", 500);
        // Rows without the placeholder stay as they are. The replacement has to come before
        // startProgram, because the same text is written to the ini file and later used to find
        // the entry.
        url.replace(QStringLiteral("%PORT%"), QString::number(http.port()));
        FormFixture fixture;
        QVERIFY(startProgram(fixture, {serverLine(0, url, QStringLiteral("osm"))}));
        QVERIFY(runRequest(fixture, "osm 2 0 0\n"));
        FormAccess& form = fixture.form();
        QVERIFY(form.logText().contains(QStringLiteral("Fehler 0.png"))); // the log keeps its text
        const ServerStats stats = form.serverFigures().stats(findServer(form.StandardServers, url)->id);
        // Each row counts as exactly one error, also where no server was ever reached.
        QCOMPARE(stats.errors, 1);
        QVERIFY2(stats.lastError.contains(reason), qPrintable(stats.lastError));
        // Refreshes the tooltips directly, so the next line can read them without waiting.
        form.refreshServerTooltips();
        const QString tip = form.List1->item(0)->toolTip();
        // The failure must be the last line of the tooltip and show the recorded text in full, not
        // just the expected part.
        QVERIFY2(tip.endsWith(QStringLiteral("\nLetzter Fehler: ") + stats.lastError), qPrintable(tip));
    }

    // The failed lines of a finished list take their share of the bar in a colour of their own, beside
    // the stored ones in the style's colour, and the tooltip names their file; a clean list that
    // follows shows the plain bar.
    void failedLinesTakeTheirShareOfTheBar()
    {
        ProgressPanel panel;
        panel.resize(800, 20);
        panel.show();
        // The bar's width and pixels are read below, so the window has to be laid out and shown
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        ListProgressBar* bar = panel.bar();
        const QColor highlight = bar->palette().color(QPalette::Highlight);
        const QColor failedColour = ListProgressBar::failedColour();
        // Sums the differences of the three colour channels. The checks ask only which of two
        // colours a pixel is nearer to, which leaves the style free to shade the bar.
        const auto distance = [](const QColor& a, const QColor& b) {
            return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
        };
        // Left and right of the centred text, at the stored fifth and at the failed end of the bar.
        const auto shadeAt = [&](int x) {
            // Grabs the bar anew on each call, so a sample shows the figures set last. On a scaled
            // screen the image is wider than the widget, so x is converted: at a factor of 2, x =
            // 40 reads pixel 80.
            const QImage image = bar->grab().toImage();
            return image.pixelColor(x * image.width() / bar->width(), image.height() / 2);
        };

        // 195 jobs and 4 further lines make 199. With 39 stored, 160 have failed: 75 - 39 = 36,
        // plus 120, plus 4. The duration of 125400 ms is shown as 2:05, with the part of a second
        // dropped.
        panel.showFigures(ListFigures{195, 75, 39, 120, 4}, ListState{true, true, 1.6, 125400});
        QCOMPARE(
            panel.statusText(),
            QStringLiteral("Fertig mit Fehlern: 39 von 199 gespeichert, 160 fehlgeschlagen · Dauer 2:05"));
        QCOMPARE(bar->toolTip(),
                 QStringLiteral("Die fehlgeschlagenen Zeilen stehen in gettiles.failed im Programmordner."));
        // Reads the share by its property name, where an unknown name would give 0. This check for
        // a value other than 0 therefore gives the later check for 0 its meaning.
        QCOMPARE(bar->property("failedShare").toDouble(), 160.0 / 199.0);
        // The stored share is 39 / 199, about a fifth of the bar, so x = 40 lies inside it and x =
        // 760 near the failed end.
        QColor stored = shadeAt(40), failed = shadeAt(760);
        QVERIFY2(distance(stored, highlight) < distance(stored, failedColour), qPrintable(stored.name()));
        QVERIFY2(distance(failed, failedColour) < distance(failed, highlight), qPrintable(failed.name()));

        // The same panel is used again, so a tooltip, share or colour left over from the failed
        // list would show up here. The rate 1.6 appears with a decimal comma.
        panel.showFigures(ListFigures{8, 8, 8, 0, 0}, ListState{true, true, 1.6, 5000});
        QCOMPARE(panel.statusText(),
                 QStringLiteral("Fertig: 8 / 8 Kacheln · 1,6 Kacheln/s · 0 Fehler · Dauer 0:05"));
        QCOMPARE(bar->toolTip(), QString());
        QCOMPARE(bar->property("failedShare").toDouble(), 0.0);
        failed = shadeAt(760);
        QVERIFY2(distance(failed, highlight) < distance(failed, failedColour), qPrintable(failed.name()));
    }

    // A new list starts its figures afresh; the server figures go on, moving with their entries.
    void newListResetsAndServerFiguresMoveWithTheirEntry()
    {
        HttpServer http;
        QVERIFY(http.listen());
        http.setGenerator(QStringLiteral("/a/"), [](const QString& path) { return tileImage(path); });
        http.setGenerator(QStringLiteral("/b/"), [](const QString& path) { return tileImage(path); });
        http.setBody(QStringLiteral("/gone/"), "gone", 404);
        FormFixture fixture;
        const QString a = http.url(QStringLiteral("/a/")), b = http.url(QStringLiteral("/b/")),
                      gone = http.url(QStringLiteral("/gone/"));
        QVERIFY(startProgram(fixture, {serverLine(0, a, QStringLiteral("osm")),
                                       serverLine(0, gone, QStringLiteral("topo")),
                                       serverLine(1, b, QStringLiteral("sat"))}));
        FormAccess& form = fixture.form();
        QVERIFY(runRequest(fixture, "osm 3 0 0\nosm 3 0 1\ntopo 3 0 0\n"));
        QCOMPARE(form.listFigures().stored, 2);
        QCOMPARE(form.listFigures().givenUp, 1);
        // Kept as a value because the entry itself moves between the lists below, and its figures
        // can be found only by this id.
        const quint32 idA = form.StandardServers.at(0).id;
        QCOMPARE(form.serverFigures().stats(idA).stored, 2);
        QTRY_VERIFY(form.progressPanel()->statusText().startsWith(
            QStringLiteral("Fertig mit Fehlern: 2 von 3 gespeichert, 1 fehlgeschlagen · Dauer ")));
        QVERIFY(!form.progressPanel()->bar()->toolTip().isEmpty());

        // Move server a to the preferred list: its line text, its figures and its stored line go along.
        const QString textA = form.List1->item(0)->text();
        form.List1->item(0)->setSelected(true);
        form.Command5_Click();
        QCOMPARE(form.PreferredServers.size(), 2);
        // The moved entry goes behind b, which was there already, hence index 1. The id must stay
        // the same, or its figures would be lost.
        QCOMPARE(form.PreferredServers.at(1).id, idA);
        QCOMPARE(form.List2->item(1)->text(), textA);
        // Waits for the tooltip to catch up, since verifyListLines compares at once and does not
        // retry.
        QTRY_COMPARE(form.List2->item(1)->toolTip(), serverFiguresText(form.serverFigures().stats(idA)));
        verifyListLines(form);
        // The stored line now begins with kind 1 instead of 0, so the move would survive a
        // restart.
        QVERIFY(fixture.iniContent().contains(serverLine(1, a, QStringLiteral("osm")).toLatin1()));

        // Reading the next list clears the last one's outcomes at once.
        QVERIFY(fixture.writeNextRequest("osm 4 0 0\n"));
        form.PollRequestFile();
        QVERIFY(form.logText().contains(QStringLiteral(" Neue Liste")));
        // These checks follow the poll directly, without a wait: the old list's outcomes of 2
        // stored and 1 given up must already be gone.
        QCOMPARE(form.listFigures().done(), 0);
        QCOMPARE(form.listFigures().stored, 0);
        QCOMPARE(form.listFigures().givenUp, 0);
        // The same condition as in runRequest, written out here because the checks above have to
        // stand between the poll and the wait.
        QVERIFY(FormFixture::waitFor([&] {
            return !form.Timer_LoadManager->isActive() && form.Download1.count() == 1 &&
                   !QFileInfo::exists(fixture.requestPath());
        }));
        QCOMPARE(form.listFigures().jobs, 1);
        QCOMPARE(form.listFigures().stored, 1);
        QTRY_VERIFY(form.progressPanel()->statusText().startsWith(QStringLiteral("Fertig: 1 / 1 Kacheln")));
        QVERIFY(form.progressPanel()->statusText().contains(QStringLiteral(" · 0 Fehler · Dauer ")));
        QCOMPARE(form.progressPanel()->bar()->failedShare(), 0.0); // the plain bar again
        QCOMPARE(form.progressPanel()->bar()->toolTip(), QString());
        // The tile came from the moved entry through its new slot; the figures add up since the start.
        QCOMPARE(form.serverFigures().stats(idA).stored, 3);
        // With server a moved away, the first standard entry is the one answering 404. Its single
        // error from the first list is still there, just as a's figure has grown from 2 to 3.
        QCOMPARE(form.serverFigures().stats(form.StandardServers.at(0).id).errors, 1);

        // And back to the standard list.
        form.List2->item(1)->setSelected(true);
        form.Command6_Click();
        // Moving back also puts the entry at the end, so a, which was first at the start, is now
        // last.
        QCOMPARE(form.StandardServers.constLast().id, idA);
        QCOMPARE(form.List1->item(form.List1->count() - 1)->text(), textA);
        QTRY_COMPARE(form.List1->item(form.List1->count() - 1)->toolTip(),
                     serverFiguresText(form.serverFigures().stats(idA)));
        verifyListLines(form);
        QVERIFY(fixture.iniContent().contains(serverLine(0, a, QStringLiteral("osm")).toLatin1()));
    }

    // From the moment a list is read, the status line counts all of its jobs: also while the
    // add-server dialog is open for one of its lines, before the later lines are queued.
    void statusCountsTheWholeListFromItsFirstMoment()
    {
        HttpServer http;
        QVERIFY(http.listen());
        http.setGenerator(QStringLiteral("/good/"), [](const QString& path) { return tileImage(path); });
        FormFixture fixture;
        QVERIFY(startProgram(fixture,
                             {serverLine(0, http.url(QStringLiteral("/good/")), QStringLiteral("osm"))}));
        FormAccess& form = fixture.form();
        QVERIFY(runRequest(fixture, "osm 2 0 0\n")); // the scheduler runs from the second list on

        int jobsWhileAsked = -1;
        QString statusWhileAsked;
        // The dialog opens while PollRequestFile is still running, so this callback sees the form
        // in the middle of reading the list. It notes the figures before it rejects the dialog,
        // since reading goes on after that.
        DialogCloser closer([&](QDialog* dialog) {
            jobsWhileAsked = form.listFigures().jobs;
            statusWhileAsked = form.progressPanel()->statusText();
            dialog->reject();
        });
        // Four of the five lines are valid jobs. The topo line has no server and brings up the
        // dialog, and "bad line" is refused, so it is missing from the job count of 4.
        QVERIFY(fixture.writeNextRequest("osm 1 0 0\ntopo 1 0 0\nbad line\nosm 1 1 0\nosm 1 1 1\n"));
        form.PollRequestFile();
        QCOMPARE(closer.count(), 1);
        QCOMPARE(jobsWhileAsked, 4);
        QCOMPARE(statusWhileAsked, QStringLiteral("0 / 4 Kacheln · 0 Kacheln/s · 0 Fehler"));
        // Done counts 3 stored and 1 given up. The final text adds the refused line to both the
        // total and the failures, which gives 3 of 5 with 2 failed.
        QVERIFY(FormFixture::waitFor([&] { return form.listFigures().done() == 4; }));
        QTRY_VERIFY(form.progressPanel()->statusText().startsWith(QStringLiteral(
            "Fertig mit Fehlern: 3 von 5 gespeichert, 2 fehlgeschlagen · Dauer "))); // one refused
        QCOMPARE(form.listFigures().givenUp, 1);
    }

    // Entries read from the file are told apart, a slot carries its entry's identity, and every line
    // gets its tooltip as soon as it is shown.
    void entriesReadFromTheFileHaveTheirOwnFigures()
    {
        FormFixture fixture;
        // Both entries have the same URL and differ only in map type, so the URL alone could not
        // tell their figures apart. No request is given, so nothing has to answer at this address.
        QVERIFY(startProgram(
            fixture, {serverLine(0, QStringLiteral("http://127.0.0.1:9/x/"), QStringLiteral("osm")),
                      serverLine(0, QStringLiteral("http://127.0.0.1:9/x/"), QStringLiteral("topo"))}));
        FormAccess& form = fixture.form();
        QVERIFY(form.StandardServers.at(0).id != form.StandardServers.at(1).id);
        const quint32 before = form.StandardServers.at(0).id;
        form.LoadServerLists();
        // Loading the lists again gives new ids even though the file is unchanged, so an id must
        // not be kept across this call.
        QVERIFY(form.StandardServers.at(0).id != before);
        // The slots carry the ids of the entries, so the table is rebuilt after the reload has
        // changed them.
        form.RebuildSlotTable();
        // Slot 2 belongs to the entry at index 1: in this table the standard servers are one place
        // further on than in their list.
        QCOMPARE(form.run().slotTable.at(2).id, form.StandardServers.at(1).id);
        // The tooltips are filled in later, so the test waits for one before it compares every
        // line.
        QTRY_VERIFY(!form.List1->item(1)->toolTip().isEmpty());
        verifyListLines(form);
        QCOMPARE(form.size(), QSize(646, 475));
    }
};

QTEST_MAIN(TestProgress)
#include "test_progress.moc"
