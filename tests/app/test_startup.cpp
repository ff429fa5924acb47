/*
 * Checks what loading the form does with an INI file, a command line, an environment variable and
 * a copy that is already running. Most tests prepare the fixture's directory and queue answers for
 * message boxes, then load and compare the form's fields, its log and the file. Answers have to be
 * queued before the load, because the boxes appear during it. Several tests also compare file
 * content or directory listings, since starting up must not rewrite settings by itself.
 */
#include "core/text/CommandLine.h"
#include "core/tiles/OrvantoFolder.h"
#include "support/FormFixture.h"
#include "support/ScopedEnv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QtTest>

namespace {
// One text per entry with name, size and modification time in milliseconds, hidden entries
// included. The time also reveals a file written again with the same content.
QStringList dirListing(const QString& dir)
{
    QStringList entries;
    for (const QFileInfo& info :
         QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        entries << info.fileName() + u' ' + QString::number(info.size()) + u' ' +
                       info.lastModified().toString(Qt::ISODateWithMs);
    return entries;
}
} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    // Without an INI file the delay is 20 seconds, the time-out 4, and the target folder is "osm/"
    // below the program's directory. Of the four timers, Timer_FileList alone runs after the load.
    void firstStartUsesDefaultsAndWritesNothing()
    {
        FormFixture fixture;
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        QCOMPARE(form.windowTitle(), QStringLiteral("Orvanto v1.0.0"));
        QCOMPARE(form.ExitDelay, qint16(20));
        QCOMPARE(form.Combo2->currentText(), QStringLiteral("20"));
        QCOMPARE(form.Combo1->currentText(), QStringLiteral("4"));
        QCOMPARE(form.Check1->checkState(), Qt::Unchecked);
        QCOMPARE(form.Check1_BServer->checkState(), Qt::Unchecked);
        QVERIFY(!form.EndWhenDone);
        QCOMPARE(form.List1->count(), 0);
        QCOMPARE(form.List2->count(), 0);
        QCOMPARE(form.TargetDir, fixture.dir() + QStringLiteral("osm/"));
        QCOMPARE(form.Text1->text(), form.TargetDir);
        QCOMPARE(form.logText(), form.TargetDir + QStringLiteral("\r\n"));
        QVERIFY(form.Timer_FileList->isActive());
        for (QTimer* timer : {form.Timer_LoadManager, form.Timer_Manager, form.TimerEnd})
            QVERIFY(!timer->isActive());
        QVERIFY(!fixture.iniExists());
        QVERIFY(fixture.responder.boxes().isEmpty());
    }

    // 1 and 60 are the accepted ends of the range, 0 and 61 their nearest neighbours outside. A
    // null array marks the row in which the keys are absent, as opposed to holding a bad value.
    void storedSecondsOutsideOneToSixtyGiveDefaults_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("exitDelay");
        QTest::addColumn<QString>("timeout");
        QTest::newRow("0") << QByteArray("0") << 20 << "4";
        QTest::newRow("61") << QByteArray("61") << 20 << "4";
        QTest::newRow("-5") << QByteArray("-5") << 20 << "4";
        QTest::newRow("60") << QByteArray("60") << 60 << "60";
        QTest::newRow("1") << QByteArray("1") << 1 << "1";
        QTest::newRow("not a number") << QByteArray("abc") << 20 << "4";
        QTest::newRow("missing") << QByteArray() << 20 << "4";
    }

    void storedSecondsOutsideOneToSixtyGiveDefaults()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, exitDelay);
        QFETCH(QString, timeout);
        FormFixture fixture;
        // The same value goes into both keys, yet each falls back to its own default: a stored 61
        // gives an exit delay of 20 and a time-out of 4.
        const QByteArray ini = stored.isNull() ? QByteArray("[SETTINGS]\nProEnd=0\n")
                                               : "[SETTINGS]\nTimeEnd=" + stored + "\nSTime=" + stored + "\n";
        fixture.writeIni(ini);
        QVERIFY(fixture.load());
        QCOMPARE(fixture.form().ExitDelay, qint16(exitDelay));
        QCOMPARE(fixture.form().Combo2->currentText(), QString::number(exitDelay));
        QCOMPARE(fixture.form().Combo1->currentText(), timeout);
        QCOMPARE(fixture.iniContent(), ini); // nothing stored again
    }

    void storedProEndTicksTheBoxWithoutRewritingTheFile()
    {
        FormFixture fixture;
        // The comment line, the CRLF ends and the mixed-case section name would show a file that
        // was normalised while being read.
        const QByteArray ini("; settings\r\n[Settings]\r\nProEnd=1\r\nTopServer=1\r\n");
        fixture.writeIni(ini);
        const QStringList before = dirListing(fixture.dir());
        QVERIFY(fixture.load());
        QCOMPARE(fixture.form().Check1->checkState(), Qt::Checked);
        QCOMPARE(fixture.form().Check1_BServer->checkState(), Qt::Checked);
        QVERIFY(fixture.form().EndWhenDone);
        QCOMPARE(fixture.iniContent(), ini);
        // Narrowed to the INI file, so that other entries of the directory do not matter. Its
        // unchanged time shows that not even identical content was written.
        QCOMPARE(dirListing(fixture.dir()).filter(QStringLiteral("orvanto.INI")),
                 before.filter(QStringLiteral("orvanto.INI")));
    }

    // A caller's environment asks for the end when done for this run alone: the box ticked, nothing
    // stored, also when "Beenden EIN/AUS" was cleared.
    void endWhenDoneVariableTicksTheBoxWithoutStoringIt_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("endsWhenDone");
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("empty") << QByteArray("") << false;
    }
    void endWhenDoneVariableTicksTheBoxWithoutStoringIt()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, endsWhenDone);
        // Set before the load, and declared ahead of the fixture so that it outlives the form.
        const ScopedEnv environment(OrvantoFolder::endWhenDoneVariable, value);
        FormFixture fixture;
        const QByteArray ini("[SETTINGS]\nProEnd=0\nTimeEnd=3\n");
        fixture.writeIni(ini);
        // The option -m minimises the window and does not ask for an end itself, as the rows "0"
        // and "empty" show, so a ticked box comes from the variable.
        QVERIFY(fixture.load(QStringLiteral("-m")));
        QCOMPARE(fixture.form().EndWhenDone, endsWhenDone);
        QCOMPARE(fixture.form().Check1->checkState(), endsWhenDone ? Qt::Checked : Qt::Unchecked);
        // The delay still comes from the file; the variable decides only whether the program ends.
        QCOMPARE(fixture.form().ExitDelay, qint16(3));
        QCOMPARE(fixture.iniContent(), ini);
    }

    // A second form started from the same directory while the first is loaded must refuse to load,
    // and leave no trace: no title, no log entry, no window, no change in the directory.
    void secondCopyEndsAtOnce()
    {
        FormFixture fixture;
        fixture.writeIni("[SETTINGS]\nProEnd=1\n");
        QVERIFY(fixture.load());
        const QStringList before = dirListing(fixture.dir());
        // The option -x5 would tick the box and add a log entry if it were handled, so the empty
        // log shows that the refusal comes first.
        Form1 second(StartInfo{fixture.dir() + QStringLiteral("orvanto"), QStringLiteral("-x5")});
        QVERIFY(!second.Form_Load());
        QVERIFY(second.windowTitle().isEmpty());
        QVERIFY(FormAccess(second).logText().isEmpty());
        QVERIFY(!second.isVisible());
        QCOMPARE(dirListing(fixture.dir()), before);

        // Another directory runs its own copy.
        FormFixture other;
        QVERIFY(other.load());
    }

    // A word that is no option changes no setting and does not become the target folder. It is
    // merely logged, below the line of the folder.
    void commandLineWithoutOptionIsLogged()
    {
        FormFixture fixture;
        QVERIFY(fixture.load(QStringLiteral("hallo")));
        FormAccess& form = fixture.form();
        QCOMPARE(form.TargetDir, fixture.dir() + QStringLiteral("osm/"));
        QCOMPARE(form.logText(), form.TargetDir + QStringLiteral("\r\nhallo\r\n"));
        QVERIFY(form.isVisible());
        QVERIFY(!form.EndWhenDone && !form.ConverterOff && !form.CopyLogOnExit);
    }

    void optionsTakeEffectInOrder()
    {
        FormFixture fixture;
        // The folder name contains a space, so joinArguments has to build a command line from
        // which it can be read back as one argument.
        const QString commandLine =
            joinArguments({QStringLiteral("-r"), QStringLiteral("Karten Cache"), QStringLiteral("-x45"),
                           QStringLiteral("-m"), QStringLiteral("-c"), QStringLiteral("-k")});
        QVERIFY(fixture.load(commandLine));
        FormAccess& form = fixture.form();
        QCOMPARE(form.TargetDir, fixture.dir() + QStringLiteral("Karten Cache/"));
        QCOMPARE(form.Text1->text(), form.TargetDir);
        QCOMPARE(form.ExitDelay, qint16(45));
        QVERIFY(form.EndWhenDone);
        QCOMPARE(form.Check1->checkState(), Qt::Checked);
        QVERIFY(form.CopyLogOnExit);
        QVERIFY(form.ConverterOff);
        QVERIFY(form.isMinimized());
        // The log reads from the newest entry down: the target folder, then the note of -x45, then
        // the command line with a blank line after it.
        QCOMPARE(form.logText(), form.TargetDir + QStringLiteral("\r\nAusschalten nach 45 Sec.\r\n") +
                                     commandLine + QStringLiteral("\r\n\r\n"));
        // An end asked for by option is stored, unlike one asked for by the environment variable.
        QVERIFY(fixture.iniContent().contains("ProEnd=1"));
    }

    void optionLettersCompareAsAscii_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<bool>("converterOff");
        QTest::newRow("k") << "-k" << true;
        QTest::newRow("K") << "-K" << true;
        // The Kelvin sign becomes a plain "k" under Unicode lower-casing, so a general case
        // conversion would wrongly switch the converter off.
        QTest::newRow("Kelvin sign U+212A") << QString::fromUtf8("-\u212a") << false;
    }

    // Only A to Z count as the upper case of an option: a sign that lower-cases to "k" is no option.
    void optionLettersCompareAsAscii()
    {
        QFETCH(QString, commandLine);
        QFETCH(bool, converterOff);
        FormFixture fixture;
        QVERIFY(fixture.load(commandLine));
        QCOMPARE(fixture.form().ConverterOff, converterOff);
    }

    // The doubled slash makes the path invalid. The box quotes it as given, and the load still
    // succeeds with the default folder.
    void invalidPathIsReportedAndDefaultUsed()
    {
        FormFixture fixture;
        fixture.responder.answer(QMessageBox::Ok);
        QVERIFY(fixture.load(QStringLiteral("-r /a//b")));
        QCOMPARE(fixture.responder.boxes().size(), 1);
        QCOMPARE(fixture.responder.boxes().first().text, QStringLiteral("Path ist undgültig!\r\n\r\n/a//b"));
        QCOMPARE(fixture.responder.boxes().first().icon, Desktop::Icon::Critical);
        QCOMPARE(fixture.form().TargetDir, fixture.dir() + QStringLiteral("osm/"));
    }

    // Help does not end the program: Timer_FileList runs after the box is closed, as in a normal
    // start.
    void helpOptionShowsTheBoxAndStartUpGoesOn()
    {
        FormFixture fixture;
        fixture.responder.answer(QMessageBox::Ok);
        QVERIFY(fixture.load(QStringLiteral("-?")));
        QCOMPARE(fixture.responder.boxes().size(), 1);
        QCOMPARE(fixture.responder.boxes().first().title, QStringLiteral("Programmparameter"));
        QCOMPARE(fixture.responder.boxes().first().text, helpText());
        QVERIFY(fixture.form().Timer_FileList->isActive());
    }

    // A server line that can never serve a tile says so once, at start, and the others load.
    void unusedServerLinesAreLoggedOnce()
    {
        FormFixture fixture;
        // The first line has the unknown kind 2. The second has blanks around its map type, which
        // then matches no request for "osm". The third is usable.
        fixture.writeIni("[SERVERLIST]\n2|0|http://a/|osm|\n0 | 0 | http://b/ | osm |\n0|0|http://c/|osm|\n");
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        QCOMPARE(form.logText().count(QStringLiteral("Server-Zeile nicht verwendet")), 2);
        QVERIFY(form.logText().contains(QStringLiteral("(unbekannte Listenart 2): 2|0|http://a/|osm|")));
        QVERIFY(form.logText().contains(
            QStringLiteral("(Leerzeichen im Kartentyp \" osm \"): 0 | 0 | http://b/ | osm |")));
        // The line of unknown kind is in neither list, whereas the one with blanks is kept among
        // the standard servers although it is never used: b and c make 2.
        QCOMPARE(form.StandardServers.size(), 2);
        // Rebuilding goes through the servers again and must not repeat the notes of the load.
        form.RebuildSlotTable();
        QCOMPARE(form.logText().count(QStringLiteral("Server-Zeile nicht verwendet")), 2);
        QVERIFY(fixture.responder.done());
    }

    void badServerLineCancelStopsStartUp()
    {
        FormFixture fixture;
        fixture.writeIni("[SERVERLIST]\n0|0|http://a/|osm|\n0|0|kaputt\n1|0|http://b/|osm|\n");
        // Retry reads the unchanged file again and meets the same bad line, which brings up the
        // second box; Cancel then gives up.
        fixture.responder.answer(QMessageBox::Retry);
        fixture.responder.answer(QMessageBox::Cancel);
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        QCOMPARE(fixture.responder.boxes().size(), 2);
        QVERIFY(fixture.responder.boxes().first().text.startsWith(QStringLiteral("FEHLER\r\n\r\n\t")));
        // The first server was read twice but is held once, so a retry starts from empty lists.
        // The preferred server behind the bad line is not reached.
        QCOMPARE(form.StandardServers.size(), 1);
        QCOMPARE(form.List1->count(), 1);
        QVERIFY(form.PreferredServers.isEmpty());
        // load() reports success even so, and the idle timer is what tells a cancelled start from
        // a finished one.
        QVERIFY(!form.Timer_FileList->isActive());
        QVERIFY(fixture.responder.done());
    }

    // Each retry reads the lines again from the first; a line already told of is not logged again.
    void retriesLogAnUnusedLineOnce()
    {
        FormFixture fixture;
        fixture.writeIni("[SERVERLIST]\n2|0|http://a/|osm|\n0|0|kaputt\n");
        fixture.responder.answer(QMessageBox::Retry);
        fixture.responder.answer(QMessageBox::Retry);
        fixture.responder.answer(QMessageBox::Cancel);
        QVERIFY(fixture.load());
        // Two retries and a cancel make three passes. The line of kind 2 precedes the bad one and
        // is met in each pass, but logged in the first alone.
        QCOMPARE(fixture.responder.boxes().size(), 3);
        QCOMPARE(fixture.form().logText().count(QStringLiteral("Server-Zeile nicht verwendet")), 1);
        QVERIFY(fixture.responder.done());
    }

    void retryAfterTheCauseIsRemovedFinishesStartUp()
    {
        FormFixture fixture;
        fixture.writeIni("[SERVERLIST]\n0|0|kaputt\n");
        // Replaces the fixture's prepared answers: the file is repaired while the box is open, so
        // the retry finds a good line and the start completes.
        Desktop::setMsgBoxHandler([&](const Desktop::MsgBoxRequest&) {
            fixture.writeIni("[SERVERLIST]\n0|0|http://a/|osm|\n");
            return QMessageBox::Retry;
        });
        QVERIFY(fixture.load());
        // The handler holds a reference to the local fixture and must be removed before that goes
        // out of scope.
        Desktop::setMsgBoxHandler({});
        QCOMPARE(fixture.form().StandardServers.size(), 1);
        QVERIFY(fixture.form().Timer_FileList->isActive());
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
