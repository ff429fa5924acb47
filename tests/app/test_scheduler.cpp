/*
 * Hands request lists to the form and checks which job each server slot takes, and what becomes of
 * a job when its transfer completes, fails or times out. A list goes through PollRequestFile into
 * the ledger's jobs, and SchedulingPass gives waiting jobs to free slots. Download1_HTMLError and
 * SlotTimeout end a transfer, free its slot and note the server in the job's failedServers.
 * Element 0 of Download1 is a template, so a count of 1 means that no transfer runs. Several tests
 * call the handlers and passes directly, so that no timer decides the order of events.
 */
#include "core/text/PathTools.h"
#include "core/transfer/Download.h"
#include "support/BusyServers.h"
#include "support/DialogCloser.h"
#include "support/FormFixture.h"
#include "support/TileImages.h"
#include "tools/httpserver/HttpServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QTimer>
#include <QtTest>

namespace {
// The job index each running slot carries, slot 1 first; -1 for a free slot.
QList<int> runningJobs(const FormAccess& form)
{
    QList<int> jobs;
    // The bound comes from TimerX because a free slot has no Download1 element: with the last
    // slots free, Download1.ubound() would end the list too early. For the same reason exists()
    // must be asked before the element is used.
    for (int i = 1; i <= form.TimerX.ubound(); ++i)
        jobs << (form.Download1.exists(i) ? form.Download1(i)->tag().toInt() : -1);
    return jobs;
}

} // namespace

class TestScheduler : public QObject {
    Q_OBJECT

private slots:
    // However a transfer ends, its slot takes the next job right after the handler, not at the next tick.
    void endedTransferStartsTheNextJobAtOnce_data()
    {
        // The text selects how the server treats the first tile; the expected result is the same
        // for each row.
        QTest::addColumn<QString>("ending");
        QTest::newRow("completion") << "completion";
        QTest::newRow("error") << "error";
        QTest::newRow("time-out") << "time-out";
    }

    void endedTransferStartsTheNextJobAtOnce()
    {
        QFETCH(QString, ending);
        HttpServer http;
        QVERIFY(http.listen());
        http.setGenerator(QStringLiteral("/t/"), [](const QString& path) { return tileImage(path); });
        const QString first = QStringLiteral("/t/1/0/0.png");
        // "completion" matches neither branch, so the generator answers the first tile too.
        // "time-out" leaves the request unanswered, and only the one-second limit set below ends
        // it.
        if (ending == u"error")
            http.setBody(first, "gone", 404);
        else if (ending == u"time-out")
            http.setBehaviour(first, HttpServer::Behaviour::Hang);
        FormFixture fixture;
        // One server gives one slot, so the second tile cannot be requested until the first
        // transfer has ended. STime=1 lets the time-out row finish well within the 3000 ms wait.
        fixture.writeIni(serverLines(http, {QStringLiteral("osm /t/")}, {}) + "[SETTINGS]\nSTime=1\n");
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        form.Timer_FileList->stop();
        form.RebuildSlotTable();
        fixture.writeRequest("osm 1 0 0\nosm 1 0 1\n");
        form.PollRequestFile();
        QCOMPARE(form.run().ledger.jobs().first().InProgress, true);
        // The pass made by the poll has already started the first job. With the tick an hour away
        // and the file poll stopped, the second request has to come from the end of the first
        // transfer.
        form.Timer_LoadManager->start(3600 * 1000); // no tick comes during the test
        QVERIFY(FormFixture::waitFor([&] { return http.requestCount() == 2; }, 3000));
        // The count of two would also be met by a repeat of the first tile; this shows that the
        // second tile was asked for.
        QCOMPARE(http.lastRequestHeaders(QStringLiteral("/t/1/0/1.png")).isEmpty(), false);
    }

    // The time-out never cuts a transfer short: answers at 97 % of it are stored, none is abandoned. A
    // coarse timer may fire 5 % early, so the time-out and the exit countdown are precise timers.
    void answerJustInsideTheTimeOutIsStored()
    {
        HttpServer http;
        QVERIFY(http.listen());
        HttpServer::Route route;
        // STime=2 gives a limit of 2000 ms, and 97 % of that is 1940 ms. A timer firing 5 % early
        // would go off at 1900 ms, 40 ms before the answer.
        route.latencyMs = 1940;
        route.generator = [](const QString& path) { return tileImage(path); };
        QByteArray servers = "[SETTINGS]\nSTime=2\n[SERVERLIST]\n";
        QByteArray request;
        // Six servers for the same map type and six tiles let all transfers run side by side, each
        // answered by its own route after the same delay.
        for (int k = 0; k < 6; ++k) {
            const QString prefix = QStringLiteral("/s%1/").arg(k);
            http.setRoute(prefix, route);
            servers += "0|0|" + http.url(prefix).toUtf8() + "|osm|\n";
            request += "osm 3 " + QByteArray::number(k) + " 0\n";
        }
        FormFixture fixture;
        fixture.writeIni(servers);
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        form.RebuildSlotTable();
        fixture.writeRequest(request);
        form.PollRequestFile();
        // Seven elements are the template and six running transfers. The kill timers have to be
        // looked at now, since a slot's timer goes away with its transfer.
        QVERIFY(FormFixture::waitFor([&] { return form.Download1.count() == 7; }));
        for (int i = 1; i <= 6; ++i)
            QCOMPARE(form.Timer_Kill(i)->timerType(), Qt::PreciseTimer);
        QCOMPARE(form.TimerEnd->timerType(), Qt::PreciseTimer);
        // All three conditions together mean that the list is finished: it was taken up, the
        // scheduler has stopped and only the template element is left.
        QVERIFY(FormFixture::waitFor([&] {
            return form.run().ledger.hasList() && !form.Timer_LoadManager->isActive() &&
                   form.Download1.count() == 1;
        }));
        for (int k = 0; k < 6; ++k)
            QVERIFY2(QFileInfo::exists(fixture.dir() + QStringLiteral("osm/osm/3/%1/0.png").arg(k)),
                     qPrintable(form.logText()));
        // A transfer cut short would send its job to another server and raise the count above six,
        // even if every tile were stored in the end.
        QCOMPARE(http.requestCount(), 6);
    }

    void jobsGoToFreeSlotsInOrder()
    {
        BusyServers busy;
        // The preferred servers take slots 1 and 2 and the standard server slot 3. Five tiles for
        // three slots leave jobs 3 and 4 waiting.
        QVERIFY(busy.start({QStringLiteral("osm /p1/"), QStringLiteral("osm /p2/")},
                           {QStringLiteral("osm /s1/")}, true));
        FormAccess& form = busy.form();
        HttpServer& http = busy.http;
        busy.request("osm 1 0 0\nosm 1 0 1\nosm 1 1 0\nosm 1 1 1\nosm 2 0 0\n");
        QCOMPARE(runningJobs(form), (QList<int>{0, 1, 2}));
        QVERIFY(form.Timer_LoadManager->isActive());
        QVERIFY(ControlExists(&form.window(), QStringLiteral("Download1"), 3));
        QVERIFY(!ControlExists(&form.window(), QStringLiteral("Download1"), 4));
        QVERIFY(ControlExists(&form.window(), QStringLiteral("TimerX"), 3));
        QVERIFY(ControlExists(&form.window(), QStringLiteral("Combo1")));
        QVERIFY(FormFixture::waitFor([&] { return http.requestCount() == 3; }));
        // Job 0 on slot 1 reaches the first preferred server and job 2 on slot 3 the standard one,
        // which ties the slot numbers to the servers.
        QVERIFY(!http.lastRequestHeaders(QStringLiteral("/p1/1/0/0.png")).isEmpty());
        QVERIFY(!http.lastRequestHeaders(QStringLiteral("/s1/1/1/0.png")).isEmpty());

        // A slot freed by a failure takes the next waiting job, never the one that failed on it.
        form.Download1_HTMLError(1);
        // The job remembers the server by its id from the slot table, not by the slot number.
        QCOMPARE(form.run().ledger.jobs().at(0).failedServers, QList<quint32>{form.run().slotTable.at(1).id});
        form.SchedulingPass();
        // Job 0 waits again but has failed on slot 1's server, and jobs 1 and 2 are running, so
        // job 3 is the first that slot 1 may take.
        QCOMPARE(runningJobs(form), (QList<int>{3, 1, 2}));
        QVERIFY(!form.run().ledger.jobs().at(0).InProgress);
        form.Download1_HTMLError(2);
        form.SchedulingPass();
        // Slot 2 is now free and job 1 is barred from it. Job 0 has failed only on slot 1's
        // server, so it goes first, ahead of job 4.
        QCOMPARE(runningJobs(form), (QList<int>{3, 0, 2}));
        QCOMPARE(form.run().ledger.jobs().at(1).failedServers, QList<quint32>{form.run().slotTable.at(2).id});
    }

    void controlExistsFollowsTheSlotElements()
    {
        BusyServers busy;
        QVERIFY(busy.start({QStringLiteral("osm /a/"), QStringLiteral("osm /b/"), QStringLiteral("osm /c/")},
                           {}));
        FormAccess& form = busy.form();
        QVERIFY(ControlExists(&form.window(), QStringLiteral("Download1"))); // the template element 0
        // Slot elements are made when a transfer starts; before the list is handed over there is
        // only the template.
        QVERIFY(!ControlExists(&form.window(), QStringLiteral("Download1"), 3));
        // Control names are compared with regard to case.
        QVERIFY(!ControlExists(&form.window(), QStringLiteral("download1")));
        busy.request("osm 1 0 0\nosm 1 0 1\nosm 1 0 2\n");
        QVERIFY(ControlExists(&form.window(), QStringLiteral("Download1"), 3));
        // The time-out removes both elements of slot 3, the transfer and its kill timer, and
        // leaves slot 2 as it was.
        form.SlotTimeout(3);
        QVERIFY(!ControlExists(&form.window(), QStringLiteral("Download1"), 3));
        QVERIFY(!ControlExists(&form.window(), QStringLiteral("Timer_Kill"), 3));
        QVERIFY(ControlExists(&form.window(), QStringLiteral("Timer_Kill"), 2));
    }

    void slotThatCannotStartLeavesTheJobWaiting()
    {
        BusyServers busy;
        QVERIFY(busy.start({QStringLiteral("osm /a/")}, {}));
        FormAccess& form = busy.form();
        form.Combo1->clear(); // no time-out to read
        busy.request("osm 1 0 0\n");
        // A failed start must leave nothing half done: no transfer, no kill timer, and a job not
        // marked as running, or no later pass would pick it up. The scheduler stays active so that
        // it can try again.
        QVERIFY(form.logText().startsWith(QStringLiteral("Timer 1 Fehler\r\n")));
        QVERIFY(!form.Download1.exists(1));
        QVERIFY(!form.Timer_Kill.exists(1));
        QVERIFY(!form.run().ledger.jobs().first().InProgress);
        QVERIFY(form.Timer_LoadManager->isActive());
        // Filling an empty combo box selects its first entry, so the time-out is now "1", which
        // gives the 1000 ms checked below.
        form.Combo1->addItems({QStringLiteral("1"), QStringLiteral("2")});
        form.SchedulingPass();
        QCOMPARE(runningJobs(form), QList<int>{0});
        QCOMPARE(form.Timer_Kill(1)->interval(), 1000);
    }

    void jobFailingOnEveryServerIsGivenUp()
    {
        BusyServers busy;
        QVERIFY(busy.start({QStringLiteral("osm /a/"), QStringLiteral("osm /b/")},
                           {QStringLiteral("osm /c/")}, true));
        FormAccess& form = busy.form();
        busy.request("osm 1 0 0\n");
        // Three servers serve this map type, so the job survives two time-outs and is given up at
        // the third.
        for (int failed = 1; failed <= 3; ++failed) {
            // With a single job there is at most one running transfer, so the highest element is
            // its slot. A value of 0 would mean that only the template is left and the job was not
            // restarted.
            const int slot = form.Download1.ubound();
            QVERIFY(slot >= 1);
            form.SlotTimeout(slot);
            QCOMPARE(form.run().ledger.jobs().first().failedServers.size(), failed);
            // An empty MapType marks a job that was given up. It must not appear while a server is
            // still untried.
            QCOMPARE(form.run().ledger.jobs().first().MapType.isEmpty(), failed == 3);
            form.SchedulingPass();
        }
        QCOMPARE(form.Download1.count(), 1);
        QVERIFY(!form.logText().contains(QStringLiteral("Fehler"))); // a time-out writes no entry
    }

    void mapTypeWithoutServerIsDroppedOnce()
    {
        BusyServers busy;
        QVERIFY(busy.start({QStringLiteral("osm /a/")}, {}));
        FormAccess& form = busy.form();
        DialogCloser closer; // the dialog asks for a topo server and is cancelled
        busy.request("topo 1 2 3\nosm 1 2 3\n");
        QCOMPARE(closer.count(), 1);
        QCOMPARE(form.logText().count(QStringLiteral("topo - kein Server definiert!")), 1);
        // The dropped job keeps its place in the list with its map type emptied, so the osm job is
        // still number 1, and that is the number slot 1 carries.
        QVERIFY(form.run().ledger.jobs().at(0).MapType.isEmpty());
        QCOMPARE(runningJobs(form), (QList<int>{1}));
    }

    void noServerStopsTheSchedulerWithABox()
    {
        FormFixture fixture;
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        form.Timer_FileList->stop();
        form.RebuildSlotTable();
        // Once after the cancelled dialog's rebuild, once after the list's own rebuild.
        fixture.responder.answer(QMessageBox::Ok);
        // Both answers have to be queued before the poll, because the boxes open while
        // PollRequestFile is still running.
        fixture.responder.answer(QMessageBox::Ok);
        form.Check1_BServer->setCheckState(Qt::Checked);
        fixture.writeRequest("osm 1 2 3\n");
        // The closer has to exist before the poll, since the server dialog opens inside that call.
        DialogCloser closer;
        form.PollRequestFile();
        const QString noServer = QStringLiteral(
            "Es sind keine Server aktiviert\r\nDu must zuerst Server definieren!\r\nProgramm Gestopt");
        QCOMPARE(fixture.responder.texts(), (QStringList{noServer, noServer}));
        QCOMPARE(closer.count(), 1);
        QCOMPARE(fixture.responder.boxes().first().icon, Desktop::Icon::Critical);
        QVERIFY(!form.Timer_LoadManager->isActive());
        // Having no server at all stops the scheduler but does not give the job up: it stays in
        // the list with its map type.
        QCOMPARE(form.run().ledger.jobs().size(), 1);
        QVERIFY(!form.run().ledger.jobs().first().MapType.isEmpty());
    }

    void endOfListDeletesItsFileAndStartsTheCountdown()
    {
        BusyServers busy;
        QVERIFY(busy.start({QStringLiteral("osm /a/")}, {}, false, QStringLiteral("-x")));
        FormAccess& form = busy.form();
        FormFixture& fixture = busy.fixture;
        busy.request("osm 1 2 3\n");
        // The file outlives the reading of its list and goes only when the last job is settled.
        QVERIFY(QFileInfo::exists(fixture.requestPath()));
        form.Download1_HTMLError(1); // the only server failed: given up
        form.SchedulingPass();       // still counts as pending in this pass? no: finished before it
        QVERIFY(!form.Timer_LoadManager->isActive());
        QVERIFY(!QFileInfo::exists(fixture.requestPath()));
        // Started with -x, the program begins its exit countdown once the list is done and no
        // request file is left.
        QVERIFY(form.TimerEnd->isActive());
    }

    void newerRequestFileSurvivesTheEndOfTheList()
    {
        BusyServers busy;
        QVERIFY(busy.start({QStringLiteral("osm /a/")}, {}));
        FormAccess& form = busy.form();
        FormFixture& fixture = busy.fixture;
        busy.request("osm 1 2 3\n");
        // The pause gives the second file a modification time different from that of the list
        // being fetched, which is checked below before the test relies on it.
        QTest::qWait(30);
        fixture.writeRequest("osm 9 9 9\n"); // written while the last transfer runs
        QVERIFY(QFileInfo(fixture.requestPath()).lastModified() != form.run().lastListTime);
        form.Download1_HTMLError(1);
        // This pass finishes the old list. The file on disk is no longer the one that list came
        // from, so it must stay for the next poll.
        form.SchedulingPass();
        QVERIFY(!form.Timer_LoadManager->isActive());
        QVERIFY(QFileInfo::exists(fixture.requestPath()));
        form.PollRequestFile();
        // The new list replaces the finished one instead of being added to it: one job, at zoom 9.
        QCOMPARE(form.run().ledger.jobs().size(), 1);
        QCOMPARE(form.run().ledger.jobs().first().Zoom, QStringLiteral("9"));
        QCOMPARE(form.logText().count(QStringLiteral(" Neue Liste")), 2);
    }
};

// The test class is defined in this source file, so the generated moc code has to be included
// after it.
QTEST_MAIN(TestScheduler)
#include "test_scheduler.moc"
