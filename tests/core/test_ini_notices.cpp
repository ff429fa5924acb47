#include "core/config/Ini.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

enum class Op { ReadNumber, ReadString, WriteString, WriteSection, ReadSection, DeleteSection };

const QByteArray Settings = "[SETTINGS]\nSTime=30\n[SERVERLIST]\n0|0|http://a/|osm|\n";

Ini::Notice run(Op op, const QString& section, const QString& key)
{
    switch (op) {
    case Op::ReadNumber:
        return Ini::readNumber({}, section, key).notice;
    case Op::ReadString:
        return Ini::readString({}, section, key).notice;
    case Op::WriteString:
        return Ini::writeString({}, section, key, QStringLiteral("45"));
    case Op::WriteSection:
        return Ini::writeSection({}, section, QStringLiteral("a"));
    case Op::ReadSection:
        return Ini::readSection({}, section).notice;
    case Op::DeleteSection:
        return Ini::deleteSection({}, section);
    }
    return {};
}

} // namespace

Q_DECLARE_METATYPE(Op)

// The configuration operations leave what the person at the program is to be told in their result:
// nothing is shown from here.
class TestIniNotices final : public QObject {
    Q_OBJECT

private slots:
    void operationReturnsItsNotice_data()
    {
        QTest::addColumn<QString>("file"); // "none", "plain" or "read-only"
        QTest::addColumn<Op>("op");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("beep");
        QTest::addColumn<QString>("error");

        const QString write =
            QStringLiteral("Es ist beim schreiben in einer INI-Datei ein FEHLER aufgetreten!\r\n"
                           "Fehlercode: 70");
        const QString remove =
            QStringLiteral("Es ist beim löschen in einer INI-Datei ein FEHLER aufgetreten!\r\n"
                           "Fehlercode: 70");
        QTest::newRow("number, no file") << "none" << Op::ReadNumber << "Settings"
                                         << "STime" << true << QString();
        QTest::newRow("number read") << "plain" << Op::ReadNumber << "Settings"
                                     << "STime" << false << QString();
        QTest::newRow("text, no file: silent") << "none" << Op::ReadString << "Settings"
                                               << "Kontakt" << false << QString();
        QTest::newRow("section, no file")
            << "none" << Op::ReadSection << "SERVERLIST" << QString() << true << QString();
        QTest::newRow("delete, no file")
            << "none" << Op::DeleteSection << "ServerList" << QString() << true << QString();
        QTest::newRow("write, no key")
            << "plain" << Op::WriteString << "Settings" << QString() << true << QString();
        QTest::newRow("write creates the file") << "none" << Op::WriteString << "Settings"
                                                << "STime" << false << QString();
        QTest::newRow("key write, read-only") << "read-only" << Op::WriteString << "Settings"
                                              << "STime" << false << write;
        QTest::newRow("section write, read-only")
            << "read-only" << Op::WriteSection << "ServerList" << QString() << false << write;
        QTest::newRow("delete, read-only")
            << "read-only" << Op::DeleteSection << "ServerList" << QString() << false << remove;
    }

    void operationReturnsItsNotice()
    {
        QFETCH(QString, file);
        QFETCH(Op, op);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(bool, beep);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Ini::IniInitPath(dir.filePath(QStringLiteral("orvanto")));
        if (file != QLatin1String("none")) {
            QFile ini(Ini::IniPath);
            QVERIFY(ini.open(QIODevice::WriteOnly));
            QCOMPARE(ini.write(Settings), Settings.size());
            ini.close();
            if (file == QLatin1String("read-only"))
                QVERIFY(QFile::setPermissions(Ini::IniPath, QFileDevice::ReadOwner));
        }

        const Ini::Notice notice = run(op, section, key);

        QCOMPARE(notice.beep, beep);
        QCOMPARE(notice.error, error);
        QCOMPARE(notice.failed(), !error.isEmpty());
    }

    // A failed read returns nothing of the file.
    void readingsAfterAFailureAreEmpty()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Ini::IniInitPath(dir.filePath(QStringLiteral("orvanto")));
        if (!QFileInfo(QStringLiteral("/proc/self/mem")).isFile())
            QSKIP("needs /proc/self/mem");
        const Ini::Reading<double> number = Ini::readNumber(
            QStringLiteral("/proc/self/mem"), QStringLiteral("Settings"), QStringLiteral("STime"));
        QCOMPARE(number.value, 0.0);
        QCOMPARE(number.notice.error,
                 QStringLiteral("Es ist beim Lesen einer Zahl aus der INI-Datei ein FEHLER aufgetreten!\r\n"
                                "Fehlercode: 75"));
        const Ini::Reading<std::optional<QStringList>> lines =
            Ini::readSection(QStringLiteral("/proc/self/mem"), QStringLiteral("SERVERLIST"));
        QVERIFY(!lines.value);
        QVERIFY(lines.notice.failed());
        QCOMPARE(Ini::errorTitle(), QStringLiteral("Fehler"));
    }
};

QTEST_GUILESS_MAIN(TestIniNotices)
#include "test_ini_notices.moc"
