// Runs nobody watches (option -x with "Beenden EIN/AUS" ticked, or no display): no box or dialog
// waits for an answer, and what a box would have said is in the log.
#include "app/Form2.h"
#include "support/DialogCloser.h"
#include "support/FormFixture.h"
#include "support/TileImages.h"
#include "tools/httpserver/HttpServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

const QString noServers = QStringLiteral("Es sind keine Server aktiviert Du must zuerst Server definieren! "
                                         "Programm Gestopt");

bool listEnded(FormFixture& fixture)
{
    FormAccess& form = fixture.form();
    return FormFixture::waitFor([&] {
        return !form.Timer_LoadManager->isActive() && form.Download1.count() == 1 &&
               !QFileInfo::exists(fixture.requestPath());
    });
}

} // namespace

class TestUnattended : public QObject {
    Q_OBJECT

private slots:
    // A start-up error that nobody can answer is cancelled, logged, and ends the program as one that
    // could not start; it never waits for Retry.
    void startUpErrorEndsTheRun_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<bool>("headless");
        QTest::newRow("server line with three fields")
            << QByteArray("[SERVERLIST]\n0|0|kaputt\n") << "-x1" << false;
        QTest::newRow("kind that is not a number")
            << QByteArray("[SERVERLIST]\nx|0|http://a/|osm|\n") << "-x1" << false;
        QTest::newRow("reserved out of range")
            << QByteArray("[SERVERLIST]\n0|99999|http://a/|osm|\n") << "-x1" << false;
        QTest::newRow("TopServer=7") << QByteArray("[SETTINGS]\nTopServer=7\n") << "-x1" << false;
        QTest::newRow("exit delay out of range") << QByteArray() << "-x32768" << false;
        QTest::newRow("no display, no option") << QByteArray("[SERVERLIST]\n0|0|kaputt\n") << "" << true;
    }

    void startUpErrorEndsTheRun()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, commandLine);
        QFETCH(bool, headless);
        FormFixture fixture;
        fixture.writeIni(ini);
        fixture.setHeadless(headless);
        QVERIFY(fixture.load(commandLine));
        QVERIFY(fixture.responder.boxes().isEmpty());
        QVERIFY2(fixture.form().logText().contains(QStringLiteral("FEHLER ")),
                 qPrintable(fixture.form().logText()));
        QVERIFY(fixture.form().hasEnded());
        QVERIFY(fixture.quitCalled());
        QCOMPARE(fixture.form().exitStatus(), ExitStatus::CouldNotWork);
    }

    // A map type without a server goes the "kein Server definiert!" way instead of opening the
    // add-server dialog, and the other lines are fetched.
    void unknownMapTypeOpensNoDialog()
    {
        HttpServer http;
        QVERIFY(http.listen());
        http.setGenerator(QStringLiteral("/t/"), [](const QString& path) { return tileImage(path); });
        FormFixture fixture;
        fixture.writeIni("[SERVERLIST]\n0|0|" + http.url(QStringLiteral("/t/")).toUtf8() + "|osm|\n");
        QVERIFY(fixture.load(QStringLiteral("-x1")));
        FormAccess& form = fixture.form();
        QVERIFY(FormFixture::waitFor([&] { return form.TimerEnd->isActive(); }));
        form.TimerEnd->stop();
        DialogCloser closer;
        QVERIFY(fixture.writeNextRequest("osm 1 1 1\nOSM 1 1 1\nosm 1 1 0\n"));
        form.PollRequestFile();
        QVERIFY(listEnded(fixture));
        QCOMPARE(closer.count(), 0);
        QVERIFY(form.logText().contains(QStringLiteral("OSM - kein Server definiert!")));
        QVERIFY(QFileInfo::exists(fixture.dir() + QStringLiteral("osm/osm/1/1/1.png")));
        QVERIFY(QFileInfo::exists(fixture.dir() + QStringLiteral("osm/osm/1/1/0.png")));
        QCOMPARE(form.exitStatus(), ExitStatus::NotAllStored);
    }

    // Clearing "Beenden EIN/AUS" makes the run attended again: the next list asks for a server and
    // its box waits for the person.
    void clearingTheEndBoxEndsTheRule()
    {
        FormFixture fixture;
        QVERIFY(fixture.load(QStringLiteral("-x1")));
        FormAccess& form = fixture.form();
        DialogCloser closer;
        QVERIFY(fixture.writeNextRequest("osm 1 0 0\n"));
        form.PollRequestFile();
        QVERIFY(FormFixture::waitFor([&] { return form.logText().contains(noServers); }));
        QCOMPARE(closer.count(), 0);
        QVERIFY(fixture.responder.boxes().isEmpty());

        form.Check1->setCheckState(Qt::Unchecked);
        QVERIFY(!form.isUnattended());
        fixture.responder.answer(QMessageBox::Ok);
        QVERIFY(fixture.writeNextRequest("topo 1 0 0\n"));
        form.PollRequestFile();
        QCOMPARE(closer.count(), 1);
        QVERIFY(FormFixture::waitFor([&] { return !fixture.responder.boxes().isEmpty(); }));
        QCOMPARE(fixture.responder.boxes().first().text.left(30),
                 QStringLiteral("Es sind keine Server aktiviert"));
        form.Timer_LoadManager->stop();
    }

    // The add-server dialog's own notices always reach the person at the dialog.
    void addServerDialogNoticesAreShown()
    {
        FormFixture fixture;
        QVERIFY(fixture.load(QStringLiteral("-x1")));
        FormAccess& form = fixture.form();
        QVERIFY(form.isUnattended());
        fixture.responder.answer(QMessageBox::Ok);
        DialogCloser closer([](QDialog* dialog) {
            auto* form2 = qobject_cast<Form2*>(dialog);
            form2->Combo2->setEditText(QString());
            form2->Combo1->setEditText(QStringLiteral("http://a/"));
            form2->Command2->click();
            dialog->reject();
        });
        form.Command3->click();
        QCOMPARE(closer.count(), 1);
        QCOMPARE(fixture.responder.texts(), QStringList{QStringLiteral("Ungültiger Kartentyp")});
        QVERIFY(fixture.responder.done());
    }
};

QTEST_MAIN(TestUnattended)
#include "test_unattended.moc"
