// Figures of a request list and of each server entry, on a clock the test sets.
#include "core/progress/ListProgress.h"
#include "core/servers/ServerFigures.h"

#include <QtTest>

namespace {
// One reading: the time in milliseconds and the running total of finished jobs at that time, not
// the number added since the reading before.
struct Sample {
    qint64 ms;
    int done;
};
} // namespace

// QTest::addColumn and QFETCH look a column's type up in Qt's meta-type system, so these types
// have to be declared there. The macro belongs at global scope, hence after the unnamed namespace
// is closed.
Q_DECLARE_METATYPE(QList<Sample>)
Q_DECLARE_METATYPE(ListFigures)
Q_DECLARE_METATYPE(ListState)
Q_DECLARE_METATYPE(ServerStats)

class TestListProgress : public QObject {
    Q_OBJECT

private slots:
    // Rows for the slot of the same name without _data, which Qt Test runs once per row. The rate
    // is the growth of the total over the seconds it took, as in the steady row: (20 - 0) / 2 s =
    // 10.
    void rateCoversTheLastSeconds_data()
    {
        QTest::addColumn<QList<Sample>>("samples");
        QTest::addColumn<double>("perSecond");
        QTest::newRow("no sample") << QList<Sample>{} << 0.0;
        QTest::newRow("one sample") << QList<Sample>{{0, 7}} << 0.0;
        QTest::newRow("steady") << QList<Sample>{{0, 0}, {500, 5}, {1000, 10}, {2000, 20}} << 10.0;
        // No time passes between these two readings, so the expected rate is 0 rather than a
        // division by zero.
        QTest::newRow("same time") << QList<Sample>{{300, 1}, {300, 9}} << 0.0;
        QTest::newRow("stalled") << QList<Sample>{{0, 50}, {2000, 50}, {5000, 50}} << 0.0;
        // The burst at the start falls out of the five seconds; the sample at their start stays.
        QTest::newRow("old burst leaves")
            << QList<Sample>{{0, 0}, {1000, 100}, {6000, 110}, {7000, 120}} << 20.0 / 6.0;
        // At 6000 ms the window starts exactly at 1000 ms. The reading there becomes the base and
        // the one at 0 ms no longer counts: (90 - 40) / 5 s = 10, where all readings together
        // would give 15.
        QTest::newRow("window just covered") << QList<Sample>{{0, 0}, {1000, 40}, {6000, 90}} << 10.0;
    }

    void rateCoversTheLastSeconds()
    {
        QFETCH(QList<Sample>, samples);
        QFETCH(double, perSecond);
        // The window is 5000 ms long. In the row with the old burst it starts at 2000 ms, so the
        // last reading before that, at 1000 ms, is the base: (120 - 100) / 6 s. The measured span
        // can thus be longer than the window.
        RateWindow rate(5000);
        for (const Sample& sample : samples)
            rate.add(sample.ms, sample.done);
        QVERIFY2(qAbs(rate.perSecond() - perSecond) < 1e-9, qPrintable(QString::number(rate.perSecond())));
    }

    void statusLineShowsDoneRateFailuresAndTimeLeft_data()
    {
        QTest::addColumn<ListFigures>("figures");
        QTest::addColumn<ListState>("state");
        QTest::addColumn<QString>("line");
        const auto figures = [](int jobs, int completed, int stored, int givenUp) {
            return ListFigures{jobs, completed, stored, givenUp};
        };
        const auto running = [](double perSecond) { return ListState{true, false, perSecond, 0}; };
        QTest::newRow("no list yet") << figures(0, 0, 0, 0) << ListState{} << QStringLiteral("Keine Liste");
        QTest::newRow("typical") << figures(4567, 1231, 1231, 3) << running(38.2)
                                 << QStringLiteral(
                                        "1.234 / 4.567 Kacheln · 38 Kacheln/s · 3 Fehler · noch ca. 1:28");
        QTest::newRow("rate unknown") << figures(10, 0, 0, 0) << running(0)
                                      << QStringLiteral("0 / 10 Kacheln · 0 Kacheln/s · 0 Fehler");
        QTest::newRow("exact seconds")
            << figures(20, 10, 10, 0) << running(2)
            << QStringLiteral("10 / 20 Kacheln · 2,0 Kacheln/s · 0 Fehler · noch ca. 0:05");
        QTest::newRow("rounded up") << figures(20, 9, 9, 0) << running(2.5)
                                    << QStringLiteral(
                                           "9 / 20 Kacheln · 2,5 Kacheln/s · 0 Fehler · noch ca. 0:05");
        QTest::newRow("hours") << figures(8000, 738, 738, 0) << running(1)
                               << QStringLiteral(
                                      "738 / 8.000 Kacheln · 1,0 Kacheln/s · 0 Fehler · noch ca. 2:01:02");
        QTest::newRow("discarded images")
            << figures(9, 5, 3, 1) << running(12)
            << QStringLiteral("6 / 9 Kacheln · 12 Kacheln/s · 1 Fehler · 2 verworfen · "
                              "noch ca. 0:01");
        QTest::newRow("finished") << figures(5, 5, 5, 0) << ListState{true, true, 2.5, 2300}
                                  << QStringLiteral(
                                         "Fertig: 5 / 5 Kacheln · 2,5 Kacheln/s · 0 Fehler · Dauer 0:02");
        QTest::newRow("finished empty list")
            << figures(0, 0, 0, 0) << ListState{true, true, 0, 0}
            << QStringLiteral("Fertig: 0 / 0 Kacheln · 0 Kacheln/s · 0 Fehler · "
                              "Dauer 0:00");
    }

    void statusLineShowsDoneRateFailuresAndTimeLeft()
    {
        QFETCH(ListFigures, figures);
        QFETCH(ListState, state);
        QFETCH(QString, line);
        QCOMPARE(statusLine(figures, state), line);
    }

    // A finished list with lines that are no stored tile counts them against all lines of the list,
    // shows their share in the bar and names their file; a running or clean list shows the plain bar.
    void displayShowsTheFailedLinesOfAFinishedList_data()
    {
        QTest::addColumn<ListFigures>("figures");
        QTest::addColumn<ListState>("state");
        QTest::addColumn<QString>("line");
        QTest::addColumn<double>("failedShare");
        QTest::addColumn<QString>("toolTip");
        const ListState finished{true, true, 1.6, 125400};
        const QString tip =
            QStringLiteral("Die fehlgeschlagenen Zeilen stehen in gettiles.failed im Programmordner.");
        // jobs, completed, stored, given up, refused
        QTest::newRow("given up, refused and discarded")
            << ListFigures{195, 75, 39, 120, 4} << finished
            << QStringLiteral("Fertig mit Fehlern: 39 von 199 gespeichert, 160 fehlgeschlagen · Dauer 2:05")
            << 160.0 / 199.0 << tip;
        QTest::newRow("only refused lines")
            << ListFigures{3, 3, 3, 0, 2} << finished
            << QStringLiteral("Fertig mit Fehlern: 3 von 5 gespeichert, 2 fehlgeschlagen · Dauer 2:05") << 0.4
            << tip;
        QTest::newRow("only a discarded image")
            << ListFigures{4, 4, 3, 0, 0} << finished
            << QStringLiteral("Fertig mit Fehlern: 3 von 4 gespeichert, 1 fehlgeschlagen · Dauer 2:05")
            << 0.25 << tip;
        QTest::newRow("every line refused")
            << ListFigures{0, 0, 0, 0, 2} << ListState{true, true, 0, 0}
            << QStringLiteral("Fertig mit Fehlern: 0 von 2 gespeichert, 2 fehlgeschlagen · Dauer 0:00") << 1.0
            << tip;
        QTest::newRow("every line stored")
            << ListFigures{8, 8, 8, 0, 0} << finished
            << QStringLiteral("Fertig: 8 / 8 Kacheln · 1,6 Kacheln/s · 0 Fehler · Dauer 2:05") << 0.0
            << QString();
        QTest::newRow("running with failures so far")
            << ListFigures{10, 4, 2, 1, 3} << ListState{true, false, 2, 0}
            << QStringLiteral("5 / 10 Kacheln · 2,0 Kacheln/s · 1 Fehler · 2 verworfen · noch ca. 0:03")
            << 0.0 << QString();
        QTest::newRow("no list yet") << ListFigures{} << ListState{} << QStringLiteral("Keine Liste") << 0.0
                                     << QString();
    }

    void displayShowsTheFailedLinesOfAFinishedList()
    {
        QFETCH(ListFigures, figures);
        QFETCH(ListState, state);
        QFETCH(QString, line);
        QFETCH(double, failedShare);
        QFETCH(QString, toolTip);
        const ListDisplay display = listDisplay(figures, state);
        QCOMPARE(display.line, line);
        QCOMPARE(statusLine(figures, state), line);
        QCOMPARE(display.failedShare, failedShare);
        QCOMPARE(display.toolTip, toolTip);
        // The same lines make the run's exit status tell of lines not stored.
        QCOMPARE(display.failures, state.finished && !everyLineStored(figures));
        QCOMPARE(display.failures, failedShare > 0);
    }

    // The line a caller without a display reads from standard error keeps its form, failures or not.
    void summaryLineKeepsItsForm_data()
    {
        QTest::addColumn<ListFigures>("figures");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("line");
        QTest::newRow("failures") << ListFigures{195, 75, 39, 120, 4} << qint64(125400)
                                  << QStringLiteral("Liste fertig: 39 von 199 Kacheln gespeichert, "
                                                    "120 aufgegeben, 4 abgelehnt, 36 verworfen, Dauer 2:05");
        QTest::newRow("every line stored")
            << ListFigures{8, 8, 8, 0, 0} << qint64(499)
            << QStringLiteral("Liste fertig: 8 von 8 Kacheln gespeichert, 0 aufgegeben, 0 abgelehnt, "
                              "0 verworfen, Dauer 0:00");
    }

    void summaryLineKeepsItsForm()
    {
        QFETCH(ListFigures, figures);
        QFETCH(qint64, elapsedMs);
        QFETCH(QString, line);
        QCOMPARE(listSummaryLine(figures, elapsedMs), line);
    }

    // At the end the rate is the mean over the whole run: 30 jobs from 10000 to 13000 ms give 10
    // per second. Both values then freeze until start() is called again, which clears the figures
    // and the old rate.
    void finishedListKeepsItsMeanRateAndDuration()
    {
        ListProgress progress;
        progress.start(10000, 30);
        progress.figures = ListFigures{30, 30, 30, 0};
        progress.update(12000, false);
        ListState state = progress.update(13000, true);
        QCOMPARE(state.elapsedMs, qint64(3000));
        QCOMPARE(state.perSecond, 10.0);
        state = progress.update(60000, true); // later refreshes show the same end
        QCOMPARE(state.elapsedMs, qint64(3000));
        progress.start(70000, 12);
        QCOMPARE(progress.figures.done(), 0);
        QCOMPARE(progress.figures.jobs, 12);
        QCOMPARE(progress.update(71000, false).perSecond, 0.0);
    }

    void serverTooltipText_data()
    {
        QTest::addColumn<ServerStats>("stats");
        QTest::addColumn<QString>("text");
        QTest::newRow("unused") << ServerStats{}
                                << QStringLiteral(
                                       "Seit Programmstart:\nGespeicherte Kacheln: 0\nFehlschläge: 0 "
                                       "(Fehler: 0, Zeitüberschreitungen: 0)\nMittlere Antwortzeit: –");
        QTest::newRow("busy") << ServerStats{3, 1, 2, 4, 130, {}}
                              << QStringLiteral(
                                     "Seit Programmstart:\nGespeicherte Kacheln: 3\nFehlschläge: 3 "
                                     "(Fehler: 1, Zeitüberschreitungen: 2)\nMittlere Antwortzeit: 33 ms");
        QTest::newRow("failed") << ServerStats{0, 1, 0,
                                               0, 0, QStringLiteral("Could not resolve host: a.invalid")}
                                << QStringLiteral(
                                       "Seit Programmstart:\nGespeicherte Kacheln: 0\nFehlschläge: 1 "
                                       "(Fehler: 1, Zeitüberschreitungen: 0)\nMittlere Antwortzeit: –\n"
                                       "Letzter Fehler: Could not resolve host: a.invalid");
    }

    void serverTooltipText()
    {
        QFETCH(ServerStats, stats);
        QFETCH(QString, text);
        QCOMPARE(serverFiguresText(stats), text);
    }

    // A transfer is known by its slot, and its result is booked on the entry given at its start.
    // Slot 1 answers after 160 - 100 = 60 ms for entry 7; the timeout on slot 2 goes to entry 9,
    // not to entry 8, which held the slot earlier.
    void figuresFollowTheServerATransferStartedOn()
    {
        ServerFigures figures;
        figures.transferStarted(1, 7, 100);
        figures.transferStarted(2, 8, 100);
        figures.transferStarted(2, 9, 150); // the slot table was rebuilt: slot 2 serves another entry
        figures.transferAnswered(1, 160);
        figures.tileStored(7);
        figures.transferFailed(2, true, QStringLiteral("Zeitüberschreitung nach 4 s"));
        figures.transferFailed(1, false, QStringLiteral("HTTP 404")); // ended already: counts nothing more
        QCOMPARE(figures.stats(7).stored, 1);
        QCOMPARE(figures.stats(7).meanAnswerMs(), qint64(60));
        QCOMPARE(figures.stats(7).failures(), 0);
        QCOMPARE(figures.stats(7).lastError, QString());
        QCOMPARE(figures.stats(8).failures(), 0);
        QCOMPARE(figures.stats(9).timeouts, 1);
        QCOMPARE(figures.stats(9).lastError, QStringLiteral("Zeitüberschreitung nach 4 s"));
        // The latest failure's reason replaces the one before.
        figures.transferStarted(2, 9, 200);
        // The flag is false here, so this failure counts as an error and not as a timeout. The
        // start just before opens a new transfer on slot 2 for it to end.
        figures.transferFailed(2, false, QStringLiteral("HTTP 503"));
        QCOMPARE(figures.stats(9).lastError, QStringLiteral("HTTP 503"));
    }
};

QTEST_GUILESS_MAIN(TestListProgress)
#include "test_list_progress.moc"
