#include "core/fetch/SlotTable.h"
#include "core/text/PathTools.h"
#include "core/transfer/Download.h"
#include "support/BusyServers.h"
#include "support/DialogCloser.h"
#include "support/FormFixture.h"
#include "tools/httpserver/HttpServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QTimer>
#include <QtTest>

namespace {
ServerEntry server(const QString& url, const QString& mapType, qint16 kind = 0)
{
    return ServerEntry{url, kind, 0, mapType, 0};
}

// The job index each running slot carries, slot 1 first; -1 for a free slot.
QList<int> runningJobs(const Form1& form)
{
    QList<int> jobs;
    for (int i = 1; i <= form.TimerX.ubound(); ++i)
        jobs << (form.Download1.exists(i) ? form.Download1(i)->tag().toInt() : -1);
    return jobs;
}

} // namespace

class TestScheduler : public QObject {
    Q_OBJECT

private slots:
    void slotTableHasPreferredServersFirst()
    {
        const QList<ServerEntry> preferred{server("http://p1", "osm", 1), server("http://p2/", "osm", 1)};
        const QList<ServerEntry> standard{server("http://s1/x", "osm"), server("ftp://t/", "topo")};
        SlotTables all = BuildSlotTables(preferred, standard, false);
        QCOMPARE(all.SlotTable.size(), 5);
        QCOMPARE(all.SlotTable.at(1).Url, QStringLiteral("http://p1/"));
        QCOMPARE(all.SlotTable.at(2).Url, QStringLiteral("http://p2/"));
        QCOMPARE(all.SlotTable.at(3).Url, QStringLiteral("http://s1/x/"));
        for (int i = 1; i <= 3; ++i)
            QCOMPARE(all.SlotTable.at(i).ServerCount, qint16(3));
        QCOMPARE(all.SlotTable.at(4).ServerCount, qint16(1));
        QCOMPARE(all.MapTypeTable.size(), 3);
        QCOMPARE(all.MapTypeTable.at(1).MapType, QStringLiteral("osm"));
        QCOMPARE(all.MapTypeTable.at(2).MapType, QStringLiteral("topo"));
        QVERIFY(all.SlotTable.at(0).Url.isEmpty());

        SlotTables onlyPreferred = BuildSlotTables(preferred, standard, true);
        QCOMPARE(onlyPreferred.SlotTable.size(), 3);
        QCOMPARE(onlyPreferred.SlotTable.at(1).ServerCount, qint16(2));
        QCOMPARE(onlyPreferred.MapTypeTable.size(), 2);
    }

    void tileUrlJoinsFieldsAsTheyStand()
    {
        TileJob job;
        job.Zoom = QStringLiteral("5");
        job.TileX = QStringLiteral("17");
        job.TileY = QStringLiteral("11");
        QCOMPARE(TileUrl(QStringLiteral("http://h/p/"), job), QStringLiteral("http://h/p/5/17/11.png"));
        QCOMPARE(TileUrl(QStringLiteral("ftp://h"), job), QStringLiteral("ftp://h/5/17/11.png"));
    }

    void jobsGoToFreeSlotsInOrder()
    {
        BusyServers busy;
        QVERIFY(busy.start({"osm /p1/", "osm /p2/"}, {"osm /s1/"}, true));
        Form1& form = busy.form();
        HttpServer& http = busy.http;
        busy.request("osm 1 0 0\nosm 1 0 1\nosm 1 1 0\nosm 1 1 1\nosm 2 0 0\n");
        QCOMPARE(runningJobs(form), (QList<int>{0, 1, 2}));
        QVERIFY(form.Timer_LoadManager->isActive());
        QVERIFY(ControlExists(&form, QStringLiteral("Download1"), 3));
        QVERIFY(!ControlExists(&form, QStringLiteral("Download1"), 4));
        QVERIFY(ControlExists(&form, QStringLiteral("TimerX"), 3));
        QVERIFY(ControlExists(&form, QStringLiteral("Combo1")));
        QVERIFY(FormFixture::waitFor([&] { return http.requestCount() == 3; }));
        QVERIFY(!http.lastRequestHeaders(QStringLiteral("/p1/1/0/0.png")).isEmpty());
        QVERIFY(!http.lastRequestHeaders(QStringLiteral("/s1/1/1/0.png")).isEmpty());

        // A slot freed by a failure takes the next waiting job, never the one that failed on it.
        form.Download1_HTMLError(1);
        QCOMPARE(form.JobQueue.at(0).FailedServers, QList<quint32>{form.SlotTable.at(1).Id});
        form.SchedulingPass();
        QCOMPARE(runningJobs(form), (QList<int>{3, 1, 2}));
        QVERIFY(!form.JobQueue.at(0).InProgress);
        form.Download1_HTMLError(2);
        form.SchedulingPass();
        QCOMPARE(runningJobs(form), (QList<int>{3, 0, 2}));
        QCOMPARE(form.JobQueue.at(1).FailedServers, QList<quint32>{form.SlotTable.at(2).Id});
    }

    void controlExistsFollowsTheSlotElements()
    {
        BusyServers busy;
        QVERIFY(busy.start({"osm /a/", "osm /b/", "osm /c/"}, {}));
        Form1& form = busy.form();
        QVERIFY(ControlExists(&form, QStringLiteral("Download1"))); // the template element 0
        QVERIFY(!ControlExists(&form, QStringLiteral("Download1"), 3));
        QVERIFY(!ControlExists(&form, QStringLiteral("download1")));
        busy.request("osm 1 0 0\nosm 1 0 1\nosm 1 0 2\n");
        QVERIFY(ControlExists(&form, QStringLiteral("Download1"), 3));
        form.SlotTimeout(3);
        QVERIFY(!ControlExists(&form, QStringLiteral("Download1"), 3));
        QVERIFY(!ControlExists(&form, QStringLiteral("Timer_Kill"), 3));
        QVERIFY(ControlExists(&form, QStringLiteral("Timer_Kill"), 2));
    }

    void slotThatCannotStartLeavesTheJobWaiting()
    {
        BusyServers busy;
        QVERIFY(busy.start({"osm /a/"}, {}));
        Form1& form = busy.form();
        form.Combo1->clear(); // no time-out to read
        busy.request("osm 1 0 0\n");
        QVERIFY(form.logText().startsWith(QStringLiteral("Timer 1 Fehler\r\n")));
        QVERIFY(!form.Download1.exists(1));
        QVERIFY(!form.Timer_Kill.exists(1));
        QVERIFY(!form.JobQueue.first().InProgress);
        QVERIFY(form.Timer_LoadManager->isActive());
        form.Combo1->addItems({QStringLiteral("1"), QStringLiteral("2")});
        form.SchedulingPass();
        QCOMPARE(runningJobs(form), QList<int>{0});
        QCOMPARE(form.Timer_Kill(1)->interval(), 1000);
    }

    void jobFailingOnEveryServerIsGivenUp()
    {
        BusyServers busy;
        QVERIFY(busy.start({"osm /a/", "osm /b/"}, {"osm /c/"}, true));
        Form1& form = busy.form();
        busy.request("osm 1 0 0\n");
        for (int failed = 1; failed <= 3; ++failed) {
            const int slot = form.Download1.ubound();
            QVERIFY(slot >= 1);
            form.SlotTimeout(slot);
            QCOMPARE(form.JobQueue.first().FailedServers.size(), failed);
            QCOMPARE(form.JobQueue.first().MapType.isEmpty(), failed == 3);
            form.SchedulingPass();
        }
        QCOMPARE(form.Download1.count(), 1);
        QVERIFY(!form.logText().contains(QStringLiteral("Fehler"))); // a time-out writes no entry
    }

    void mapTypeWithoutServerIsDroppedOnce()
    {
        BusyServers busy;
        QVERIFY(busy.start({"osm /a/"}, {}));
        Form1& form = busy.form();
        DialogCloser closer; // the dialog asks for a topo server and is cancelled
        busy.request("topo 1 2 3\nosm 1 2 3\n");
        QCOMPARE(closer.count(), 1);
        QCOMPARE(form.logText().count(QStringLiteral("topo - kein Server definiert!")), 1);
        QVERIFY(form.JobQueue.at(0).MapType.isEmpty());
        QCOMPARE(runningJobs(form), (QList<int>{1}));
    }

    void noServerStopsTheSchedulerWithABox()
    {
        FormFixture fixture;
        QVERIFY(fixture.load());
        Form1& form = fixture.form();
        form.Timer_FileList->stop();
        form.RebuildSlotTable();
        // Once after the cancelled dialog's rebuild, once after the list's own rebuild.
        fixture.responder.answer(QMessageBox::Ok);
        fixture.responder.answer(QMessageBox::Ok);
        form.Check1_BServer->setCheckState(Qt::Checked);
        fixture.writeRequest("osm 1 2 3\n");
        DialogCloser closer;
        form.PollRequestFile();
        const QString noServer = QStringLiteral(
            "Es sind keine Server aktiviert\r\nDu must zuerst Server definieren!\r\nProgramm Gestopt");
        QCOMPARE(fixture.responder.texts(), (QStringList{noServer, noServer}));
        QCOMPARE(closer.count(), 1);
        QCOMPARE(fixture.responder.boxes().first().icon, Ui::Icon::Critical);
        QVERIFY(!form.Timer_LoadManager->isActive());
        QCOMPARE(form.JobQueue.size(), 1);
        QVERIFY(!form.JobQueue.first().MapType.isEmpty());
    }

    void endOfListDeletesItsFileAndStartsTheCountdown()
    {
        BusyServers busy;
        QVERIFY(busy.start({"osm /a/"}, {}, false, QStringLiteral("-x")));
        Form1& form = busy.form();
        FormFixture& fixture = busy.fixture;
        busy.request("osm 1 2 3\n");
        QVERIFY(QFileInfo::exists(fixture.requestPath()));
        form.Download1_HTMLError(1); // the only server failed: given up
        form.SchedulingPass();       // still counts as pending in this pass? no: finished before it
        QVERIFY(!form.Timer_LoadManager->isActive());
        QVERIFY(!QFileInfo::exists(fixture.requestPath()));
        QVERIFY(form.TimerEnd->isActive());
    }

    void newerRequestFileSurvivesTheEndOfTheList()
    {
        BusyServers busy;
        QVERIFY(busy.start({"osm /a/"}, {}));
        Form1& form = busy.form();
        FormFixture& fixture = busy.fixture;
        busy.request("osm 1 2 3\n");
        QTest::qWait(30);
        fixture.writeRequest("osm 9 9 9\n"); // written while the last transfer runs
        QVERIFY(QFileInfo(fixture.requestPath()).lastModified() != form.LastListTime);
        form.Download1_HTMLError(1);
        form.SchedulingPass();
        QVERIFY(!form.Timer_LoadManager->isActive());
        QVERIFY(QFileInfo::exists(fixture.requestPath()));
        form.PollRequestFile();
        QCOMPARE(form.JobQueue.size(), 1);
        QCOMPARE(form.JobQueue.first().Zoom, QStringLiteral("9"));
        QCOMPARE(form.logText().count(QStringLiteral(" Neue Liste")), 2);
    }
};

QTEST_MAIN(TestScheduler)
#include "test_scheduler.moc"
