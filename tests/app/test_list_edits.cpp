// Lists that run while the user edits the server lists, through the real window and loopback servers.
#include "support/BusyServers.h"
#include "support/DialogCloser.h"
#include "support/FormFixture.h"
#include "support/TileImages.h"
#include "tools/httpserver/HttpServer.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QListWidget>
#include <QTimer>
#include <QtTest>

namespace {

const QString noServer =
    QStringLiteral("Es sind keine Server aktiviert\r\nDu must zuerst Server definieren!\r\nProgramm Gestopt");

bool listOver(FormFixture& fixture)
{
    FormAccess& form = fixture.form();
    return !form.Timer_LoadManager->isActive() && !form.Timer_Manager->isActive() &&
           form.Download1.count() == 1 && !QFileInfo::exists(fixture.requestPath());
}

} // namespace

class TestListEdits : public QObject {
    Q_OBJECT

private slots:
    // The job that failed on the first server must still go to the good one once the first is deleted.
    void deletingTheFailedServerLetsTheJobRunOnTheRest()
    {
        HttpServer http;
        QVERIFY(http.listen());
        http.setBody(QStringLiteral("/bad/"), "gone", 404);
        HttpServer::Route slow;
        slow.generator = [](const QString& path) { return tileImage(path); };
        slow.latencyMs = 400;
        http.setRoute(QStringLiteral("/good/"), slow);

        FormFixture fixture;
        fixture.writeIni(serverLines(http, {QStringLiteral("osm /bad/"), QStringLiteral("osm /good/")}, {}));
        QVERIFY(fixture.load(QStringLiteral("-x")));
        FormAccess& form = fixture.form();
        form.RebuildSlotTable();
        fixture.writeRequest("osm 1 0 0\nosm 1 0 1\n");
        form.PollRequestFile();
        // Job 0 fails on the bad server and waits while the good one serves job 1.
        QVERIFY(FormFixture::waitFor([&] { return http.routeHits(QStringLiteral("/bad/")) == 1; }));
        QVERIFY(FormFixture::waitFor([&] { return !form.Download1.exists(1); }));
        QVERIFY(form.Download1.exists(2));

        form.List2->item(0)->setSelected(true);
        fixture.responder.answer(QMessageBox::Yes);
        form.Command7_Click();

        QVERIFY(FormFixture::waitFor([&] { return listOver(fixture); }, 5000));
        QCOMPARE(http.routeHits(QStringLiteral("/good/")), 2);
        QVERIFY(QFileInfo::exists(form.TargetDir + QStringLiteral("osm/1/0/0.png")));
        QVERIFY(QFileInfo::exists(form.TargetDir + QStringLiteral("osm/1/0/1.png")));
        QVERIFY(form.TimerEnd->isActive());
    }

    // A standard server alone while only preferred ones are used: the boxes come once per list, and
    // the next list, with the switch off, sees the server at once.
    void preferredOnlySwitchTakesEffectForTheNextList()
    {
        HttpServer http;
        QVERIFY(http.listen());
        http.setGenerator(QStringLiteral("/plain/"), [](const QString& path) { return tileImage(path); });
        FormFixture fixture;
        fixture.writeIni(serverLines(http, {}, {QStringLiteral("plain /plain/")}) +
                         "[SETTINGS]\nTopServer=1\n");
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        form.RebuildSlotTable();
        QCOMPARE(form.Check1_BServer->checkState(), Qt::Checked);

        // The dialog, cancelled, then the pass after its rebuild and the one after the list's own.
        fixture.responder.answer(QMessageBox::Ok);
        fixture.responder.answer(QMessageBox::Ok);
        {
            DialogCloser closer;
            fixture.writeRequest("plain 1 0 0\n");
            QVERIFY(FormFixture::waitFor([&] { return !QFileInfo::exists(fixture.requestPath()); }));
            QTest::qWait(1500); // three more polls and many passes: no further box or dialog
            QCOMPARE(closer.count(), 1);
        }
        QCOMPARE(fixture.responder.texts(), (QStringList{noServer, noServer}));
        QVERIFY(fixture.responder.done());
        QCOMPARE(form.run().ledger.jobs().size(), 1);
        QVERIFY(!form.run().ledger.jobs().first().MapType.isEmpty()); // waits for a server, not dropped

        form.Check1_BServer->setCheckState(Qt::Unchecked);
        fixture.responder.clear();
        {
            DialogCloser closer;
            fixture.writeRequest("plain 1 1 1\n");
            // The next list ends the one no server could take: its line is reported as failed.
            form.PollRequestFile();
            QCOMPARE(readFile(fixture.dir() + QStringLiteral("gettiles.failed")),
                     QByteArray("plain 1 0 0 kein Server definiert\n"));
            QVERIFY(FormFixture::waitFor([&] {
                return form.run().ledger.jobs().value(0).Zoom.text() == u"1" &&
                       form.run().ledger.jobs().value(0).TileX.text() == u"1";
            }));
            QVERIFY(FormFixture::waitFor([&] { return listOver(fixture); }));
            QCOMPARE(closer.count(), 0);
        }
        QVERIFY(fixture.responder.boxes().isEmpty());
        QVERIFY(QFileInfo::exists(form.TargetDir + QStringLiteral("plain/1/1/1.png")));
    }
};

QTEST_MAIN(TestListEdits)
#include "test_list_edits.moc"
