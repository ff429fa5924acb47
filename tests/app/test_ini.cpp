#include "app/IniFile.h"
#include "support/MsgBoxResponder.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

enum class Op { ReadNumber, WriteString, WriteSection, ReadSection, DeleteSection };

const QString readNumberSentence =
    QStringLiteral("Es ist beim Lesen einer Zahl aus der INI-Datei ein FEHLER aufgetreten!");
const QString writeSentence =
    QStringLiteral("Es ist beim schreiben in einer INI-Datei ein FEHLER aufgetreten!");
const QString readSectionSentence =
    QStringLiteral("Es ist beim lesen in einer INI-Datei ein FEHLER aufgetreten!");
const QString deleteSentence =
    QStringLiteral("Es ist beim löschen in einer INI-Datei ein FEHLER aufgetreten!");

const QByteArray Settings = "[SETTINGS]\nSTime=30\n[SERVERLIST]\n0|0|http://a/|osm|\n";

QString nul()
{
    return QString(QChar(0));
}

// Calls the operation; value is the value of a key write or the content of a section write.
void run(Op op, const QString& file, const QString& section, const QString& key, const QString& value,
         QStringList& lines, double& number)
{
    switch (op) {
    case Op::ReadNumber:
        number = Ini::IniReadNumber(file, section, key);
        break;
    case Op::WriteString:
        Ini::IniWriteString(file, section, key, value);
        break;
    case Op::WriteSection:
        Ini::IniWriteSection(file, section, value);
        break;
    case Op::ReadSection:
        Ini::IniReadSection(file, section, lines);
        break;
    case Op::DeleteSection:
        Ini::IniDeleteSection(file, section);
        break;
    }
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file in UTF-16 with its byte-order mark.
QByteArray utf16(const QString& text, QStringConverter::Encoding encoding)
{
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder(text);
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

Q_DECLARE_METATYPE(Op)

class TestIni final : public QObject {
    Q_OBJECT

private slots:
    void init();

    void initPathFromExecutable_data();
    void initPathFromExecutable();
    void missingFileReadersOnlyBeep();
    void firstWriteCreatesFile_data();
    void firstWriteCreatesFile();
    void writeStringKeepsEverythingElse_data();
    void writeStringKeepsEverythingElse();
    void readNumberMatchesNamesWithoutCase_data();
    void readNumberMatchesNamesWithoutCase();
    void sectionRewriteReplacesEveryLine();
    void readSectionLeavesArrayUntouched_data();
    void readSectionLeavesArrayUntouched();
    void readSectionReadsWholeSection_data();
    void readSectionReadsWholeSection();
    void brokenUtf16IsNotRewritten();
    void fileOverSizeLimitIsUnreadable_data();
    void fileOverSizeLimitIsUnreadable();
    void emptyArgumentBeepsAndWritesNothing_data();
    void emptyArgumentBeepsAndWritesNothing();
    void unchangedContentLeavesFileUntouched_data();
    void unchangedContentLeavesFileUntouched();
    void rewriteKeepsPermissions();
    void linkedFileIsWrittenThroughItsLink();
    void serverListWithAPasswordIsForItsOwnerOnly_data();
    void serverListWithAPasswordIsForItsOwnerOnly();
    void failureShowsOperationsBox_data();
    void failureShowsOperationsBox();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Every test gets its own program directory with the configuration file orvanto.INI.
void TestIni::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    Ini::IniInitPath(m_dir->filePath(QStringLiteral("orvanto")));
}

void TestIni::initPathFromExecutable_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("appDir");
    QTest::addColumn<QString>("iniPath");

    QTest::newRow("program directory") << "/tmp/x/orvanto"
                                       << "/tmp/x/"
                                       << "/tmp/x/orvanto.INI";
    QTest::newRow("root keeps one slash") << "/orvanto"
                                          << "/"
                                          << "/orvanto.INI";
    QTest::newRow("extension dropped") << "/opt/my tools/Orvanto.exe"
                                       << "/opt/my tools/"
                                       << "/opt/my tools/Orvanto.INI";
}

void TestIni::initPathFromExecutable()
{
    QFETCH(QString, executable);
    QFETCH(QString, appDir);
    QFETCH(QString, iniPath);
    Ini::IniInitPath(executable);
    QCOMPARE(Ini::AppDir, appDir);
    QCOMPARE(Ini::IniPath, iniPath);
}

void TestIni::missingFileReadersOnlyBeep()
{
    MsgBoxResponder responder;
    const int beeps = Desktop::beepCount();
    QStringList lines{QStringLiteral("keep")};

    QCOMPARE(Ini::IniReadNumber({}, QStringLiteral("Settings"), QStringLiteral("STime")), 0.0);
    Ini::IniReadSection({}, QStringLiteral("SERVERLIST"), lines);
    Ini::IniDeleteSection({}, QStringLiteral("ServerList"));

    QCOMPARE(Desktop::beepCount() - beeps, 3);
    QCOMPARE(lines, QStringList{QStringLiteral("keep")});
    QVERIFY(!QFileInfo::exists(Ini::IniPath));
    QVERIFY(responder.boxes().isEmpty());
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestIni::firstWriteCreatesFile_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("key, empty file argument") << Op::WriteString << QString() << "Settings"
                                              << "TopServer"
                                              << "1" << QByteArray("[SETTINGS]\nTopServer=1\n");
    QTest::newRow("key, named file") << Op::WriteString << "other.ini"
                                     << "Settings"
                                     << "TopServer"
                                     << "1" << QByteArray("[SETTINGS]\nTopServer=1\n");
    QTest::newRow("section") << Op::WriteSection << QString() << "ServerList" << QString()
                             << QStringLiteral("0|0|http://a/|osm|") + nul() +
                                    QStringLiteral("1|7|ftp://b/|tiles|")
                             << QByteArray("[SERVERLIST]\n0|0|http://a/|osm|\n1|7|ftp://b/|tiles|\n");
    QTest::newRow("section, separator after the last line")
        << Op::WriteSection << QString() << "ServerList" << QString() << QStringLiteral("a") + nul()
        << QByteArray("[SERVERLIST]\na\n");
    QTest::newRow("section without lines") << Op::WriteSection << QString() << "ServerList" << QString()
                                           << QString() << QByteArray("[SERVERLIST]\n");
}

void TestIni::firstWriteCreatesFile()
{
    QFETCH(Op, op);
    QFETCH(QString, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, expected);
    MsgBoxResponder responder;
    const int beeps = Desktop::beepCount();
    const QString path = file.isEmpty() ? Ini::IniPath : m_dir->filePath(file);
    const QString argument = file.isEmpty() ? QString() : path;
    QStringList lines;
    double number = 0;

    run(op, argument, section, key, value, lines, number);

    QCOMPARE(readBytes(path), expected);
    QCOMPARE(Desktop::beepCount(), beeps);
    QVERIFY(responder.boxes().isEmpty());
    QVERIFY(!QGuiApplication::overrideCursor());
    if (op == Op::WriteString)
        QCOMPARE(Ini::IniReadNumber(argument, section, key), value.toDouble());
}

void TestIni::writeStringKeepsEverythingElse_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    // Every row writes into section "Settings".
    QTest::newRow("value replaced in place") << QByteArray("[SETTINGS]\nSTime=30\nTopServer=1\n") << "STime"
                                             << "45" << QByteArray("[SETTINGS]\nSTime=45\nTopServer=1\n");
    QTest::newRow("key found without case") << QByteArray("[settings]\nstime=30\n") << "STime"
                                            << "45" << QByteArray("[settings]\nstime=45\n");
    QTest::newRow("key added to its section")
        << QByteArray("[SETTINGS]\nSTime=30\n\n[SERVERLIST]\nx\n") << "TimeEnd"
        << "5" << QByteArray("[SETTINGS]\nSTime=30\nTimeEnd=5\n\n[SERVERLIST]\nx\n");
    QTest::newRow("section added upper-case") << QByteArray("[SERVERLIST]\nx\n") << "ProEnd"
                                              << "0" << QByteArray("[SERVERLIST]\nx\n[SETTINGS]\nProEnd=0\n");
    QTest::newRow("crlf file stays crlf") << QByteArray("[SETTINGS]\r\nSTime=30\r\n") << "TimeEnd"
                                          << "5" << QByteArray("[SETTINGS]\r\nSTime=30\r\nTimeEnd=5\r\n");
    QTest::newRow("value in UTF-8, lines that are not UTF-8 kept")
        << QByteArray("; Stra\xdf\x65\n\n[SETTINGS]\nno equals \xe4\n"
                      ";STime=1\nSTime = 30\n[X]\n\xfc=1")
        << "STime" << QString::fromUtf8("\u00e9t\u00e9")
        << QByteArray("; Stra\xdf\x65\n\n[SETTINGS]\nno equals \xe4\n"
                      ";STime=1\nSTime = \xc3\xa9t\xc3\xa9\n[X]\n\xfc=1");
    // Text is UTF-8, or UTF-16 in a file that is; marks and line ends stay, and so do the other lines.
    const QString map = QString::fromUtf8("\u043a\u0430\u0440\u0442\u0430");
    const QString street = QString::fromUtf8("Stra\u00dfenkarte");
    const QByteArray mapUtf8 = map.toUtf8();
    QTest::newRow("UTF-8") << "[SETTINGS]\nSTime=30\n[SERVERLIST]\n0|0|http://k/|" + mapUtf8 + "|\n"
                           << "Karte" << street
                           << "[SETTINGS]\nSTime=30\nKarte=" + street.toUtf8() +
                                  "\n[SERVERLIST]\n0|0|http://k/|" + mapUtf8 + "|\n";
    QTest::newRow("UTF-8 with byte-order mark")
        << "\xef\xbb\xbf[SETTINGS]\r\nSTime=30\r\n[SERVERLIST]\r\n0|0|http://k/|" + mapUtf8 + "|\r\n"
        << "ProEnd"
        << "1"
        << "\xef\xbb\xbf[SETTINGS]\r\nSTime=30\r\nProEnd=1\r\n[SERVERLIST]\r\n0|0|http://k/|" + mapUtf8 +
               "|\r\n";
    QTest::newRow("CR-only line ends")
        << "[SETTINGS]\rSTime=30\r[SERVERLIST]\r0|0|http://k/|" + mapUtf8 + "|\r"
        << "ProEnd"
        << "1"
        << "[SETTINGS]\rSTime=30\rProEnd=1\r[SERVERLIST]\r0|0|http://k/|" + mapUtf8 + "|\r";
    const QString utf16File = QStringLiteral("; ") + street +
                              QStringLiteral("\r\n[SETTINGS]\r\nSTime=30\r\n[SERVERLIST]\r\n0|0|http://k/|") +
                              map + QStringLiteral("|\r\n");
    QString withMap = utf16File;
    withMap.replace(QStringLiteral("STime=30\r\n"),
                    QStringLiteral("STime=30\r\nKarte=") + map + QStringLiteral("\r\n"));
    QTest::newRow("UTF-16 little-endian") << utf16(utf16File, QStringConverter::Utf16LE) << "Karte" << map
                                          << utf16(withMap, QStringConverter::Utf16LE);
    QString withProEnd = utf16File;
    withProEnd.replace(QStringLiteral("STime=30\r\n"), QStringLiteral("STime=30\r\nProEnd=1\r\n"));
    QTest::newRow("UTF-16 big-endian") << utf16(utf16File, QStringConverter::Utf16BE) << "ProEnd"
                                       << "1" << utf16(withProEnd, QStringConverter::Utf16BE);
}

void TestIni::writeStringKeepsEverythingElse()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    MsgBoxResponder responder;
    writeBytes(Ini::IniPath, before);

    Ini::IniWriteString({}, QStringLiteral("Settings"), key, value);

    QCOMPARE(readBytes(Ini::IniPath), after);
    QCOMPARE(Ini::IniReadNumber({}, QStringLiteral("Settings"), key), double(value.toInt()));
    QVERIFY(responder.boxes().isEmpty());
}

void TestIni::readNumberMatchesNamesWithoutCase_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("expected");

    const QByteArray settings = "[SETTINGS]\r\nTopServer=1\r\nSTime=30\r\nTimeEnd=x\r\n";
    QTest::newRow("mixed-case names") << settings << "Settings"
                                      << "stime" << 30.0;
    QTest::newRow("not a number") << settings << "Settings"
                                  << "TimeEnd" << 0.0;
    QTest::newRow("missing key") << settings << "Settings"
                                 << "ProEnd" << 0.0;
    QTest::newRow("missing section") << settings << "ServerList"
                                     << "STime" << 0.0;
}

void TestIni::readNumberMatchesNamesWithoutCase()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(double, expected);
    MsgBoxResponder responder;
    writeBytes(Ini::IniPath, content);
    const int beeps = Desktop::beepCount();

    QCOMPARE(Ini::IniReadNumber({}, section, key), expected);
    QCOMPARE(Desktop::beepCount(), beeps);
    QVERIFY(responder.boxes().isEmpty());
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestIni::sectionRewriteReplacesEveryLine()
{
    MsgBoxResponder responder;
    writeBytes(Ini::IniPath, "[SETTINGS]\nSTime=30\n\n[SERVERLIST]\n1\n2\n3\n4\n5\n");
    const QStringList three{QStringLiteral("0|0|http://a/|osm|"), QStringLiteral("1|7|ftp://b/|tiles|"),
                            QString::fromUtf8("0|0|http://c/|k\u00e4rte|")};

    Ini::IniDeleteSection({}, QStringLiteral("ServerList"));
    Ini::IniWriteSection({}, QStringLiteral("ServerList"), three.join(QChar(0)));

    QCOMPARE(readBytes(Ini::IniPath),
             QByteArray("[SETTINGS]\nSTime=30\n\n[SERVERLIST]\n0|0|http://a/|osm|\n1|7|ftp://b/|tiles|\n"
                        "0|0|http://c/|k\xc3\xa4rte|\n"));
    QStringList lines{QString()};
    Ini::IniReadSection({}, QStringLiteral("SERVERLIST"), lines);
    QCOMPARE(lines, three + QStringList{QString()});
    QCOMPARE(lines.size() - 1, 3);
    QVERIFY(responder.boxes().isEmpty());
}

void TestIni::readSectionLeavesArrayUntouched_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file
    QTest::addColumn<QString>("section");
    QTest::addColumn<int>("beeps");

    QTest::newRow("missing file") << QByteArray() << "SERVERLIST" << 1;
    QTest::newRow("empty section") << QByteArray("[SERVERLIST]\n\n; none\n[SETTINGS]\nSTime=30\n")
                                   << "SERVERLIST" << 0;
    QTest::newRow("missing section") << QByteArray("[SETTINGS]\nSTime=30\n") << "SERVERLIST" << 0;
    QTest::newRow("empty section name") << QByteArray("[SERVERLIST]\nx\n") << QString() << 1;
}

void TestIni::readSectionLeavesArrayUntouched()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(int, beeps);
    MsgBoxResponder responder;
    if (!content.isEmpty())
        writeBytes(Ini::IniPath, content);
    const int before = Desktop::beepCount();
    const QStringList original{QStringLiteral("a"), QStringLiteral("b")};
    QStringList lines = original;

    Ini::IniReadSection({}, section, lines);

    QCOMPARE(lines, original);
    QCOMPARE(Desktop::beepCount() - before, beeps);
    QVERIFY(responder.boxes().isEmpty());
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestIni::readSectionReadsWholeSection_data()
{
    QTest::addColumn<QList<int>>("lengths");
    QTest::addColumn<int>("secondSectionAt"); // index of the first line in a second section, or -1

    QTest::newRow("more than 32767 characters") << QList<int>(400, 99) << -1;
    QTest::newRow("one line longer than 32767 characters") << QList<int>{40000} << -1;
    QTest::newRow("a second section of the same name") << QList<int>(4, 10) << 2;
}

void TestIni::readSectionReadsWholeSection()
{
    QFETCH(QList<int>, lengths);
    QFETCH(int, secondSectionAt);
    MsgBoxResponder responder;
    QStringList stored;
    QByteArray file = "[SERVERLIST]\n";
    for (int i = 0; i < lengths.size(); ++i) {
        if (i == secondSectionAt)
            file += "[SETTINGS]\nSTime=30\n[ServerList]\n";
        stored.append(QString(lengths.at(i), QChar('a' + i % 26)));
        file += stored.last().toLatin1() + '\n';
    }
    writeBytes(Ini::IniPath, file);
    QStringList lines{QStringLiteral("old")};

    Ini::IniReadSection({}, QStringLiteral("SERVERLIST"), lines);

    QCOMPARE(lines, stored + QStringList{QString()});
    QVERIFY(responder.boxes().isEmpty());
}

// A UTF-16 file with an odd byte count cannot be written back as it stands: the write is refused.
void TestIni::brokenUtf16IsNotRewritten()
{
    const QByteArray broken =
        utf16(QStringLiteral("[SETTINGS]\r\nSTime=30\r\n"), QStringConverter::Utf16LE) + 'x';
    writeBytes(Ini::IniPath, broken);
    MsgBoxResponder responder;
    responder.answer(QMessageBox::Ok);

    Ini::IniWriteString({}, QStringLiteral("Settings"), QStringLiteral("ProEnd"), QStringLiteral("1"));

    QCOMPARE(responder.texts(), QStringList{writeSentence + QStringLiteral("\r\nFehlercode: 75")});
    QCOMPARE(readBytes(Ini::IniPath), broken);
}

void TestIni::fileOverSizeLimitIsUnreadable_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<QString>("sentence");

    QTest::newRow("number read") << Op::ReadNumber << readNumberSentence;
    QTest::newRow("key write") << Op::WriteString << writeSentence;
    QTest::newRow("section read") << Op::ReadSection << readSectionSentence;
}

// A file of 17 MiB whose settings come first is refused whole, as a file that cannot be read.
void TestIni::fileOverSizeLimitIsUnreadable()
{
    QFETCH(Op, op);
    QFETCH(QString, sentence);
    const QByteArray start = "[SETTINGS]\nSTime=30\n[SERVERLIST]\n0|0|http://a/|osm|\n; ";
    {
        QFile file(Ini::IniPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(start), start.size());
        QVERIFY(file.resize(17 * 1024 * 1024)); // the rest of the comment: NUL bytes, sparse
    }
    MsgBoxResponder responder;
    responder.answer(QMessageBox::Ok);
    QStringList lines{QStringLiteral("keep")};
    double number = -1;

    const QString section = op == Op::ReadSection ? QStringLiteral("SERVERLIST") : QStringLiteral("Settings");
    run(op, {}, section, QStringLiteral("STime"), QStringLiteral("45"), lines, number);

    QCOMPARE(responder.texts(), QStringList{sentence + QStringLiteral("\r\nFehlercode: 75")});
    QCOMPARE(lines, QStringList{QStringLiteral("keep")});
    if (op == Op::ReadNumber)
        QCOMPARE(number, 0.0);
    QCOMPARE(QFileInfo(Ini::IniPath).size(), 17 * 1024 * 1024);
}

void TestIni::emptyArgumentBeepsAndWritesNothing_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("write, no key") << Op::WriteString << true << "Settings" << QString() << "45";
    QTest::newRow("write, no key, no file") << Op::WriteString << false << "Settings" << QString() << "45";
    QTest::newRow("write, no section") << Op::WriteString << true << QString() << "STime"
                                       << "45";
    QTest::newRow("section write, no section") << Op::WriteSection << false << QString() << QString() << "a";
    QTest::newRow("read, no key") << Op::ReadNumber << true << "Settings" << QString() << QString();
    QTest::newRow("read, no section") << Op::ReadNumber << true << QString() << "STime" << QString();
    QTest::newRow("delete, no section") << Op::DeleteSection << true << QString() << QString() << QString();
}

void TestIni::emptyArgumentBeepsAndWritesNothing()
{
    QFETCH(Op, op);
    QFETCH(bool, fileExists);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    MsgBoxResponder responder;
    if (fileExists)
        writeBytes(Ini::IniPath, Settings);
    const int beeps = Desktop::beepCount();
    QStringList lines;
    double number = -1;

    run(op, {}, section, key, value, lines, number);

    QCOMPARE(Desktop::beepCount() - beeps, 1);
    if (fileExists)
        QCOMPARE(readBytes(Ini::IniPath), Settings);
    else
        QVERIFY(!QFileInfo::exists(Ini::IniPath));
    if (op == Op::ReadNumber)
        QCOMPARE(number, 0.0);
    QVERIFY(responder.boxes().isEmpty());
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestIni::unchangedContentLeavesFileUntouched_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("same value") << Op::WriteString << "Settings"
                                << "stime"
                                << "30";
    QTest::newRow("same section lines")
        << Op::WriteSection << "ServerList" << QString() << "0|0|http://a/|osm|";
    QTest::newRow("delete missing section") << Op::DeleteSection << "Other" << QString() << QString();
}

void TestIni::unchangedContentLeavesFileUntouched()
{
    QFETCH(Op, op);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    MsgBoxResponder responder;
    writeBytes(Ini::IniPath, Settings);
    const QDateTime old(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
    {
        QFile file(Ini::IniPath);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    QStringList lines;
    double number = 0;

    run(op, {}, section, key, value, lines, number);

    QCOMPARE(readBytes(Ini::IniPath), Settings);
    QCOMPARE(QFileInfo(Ini::IniPath).lastModified().toUTC(), old);
    QVERIFY(responder.boxes().isEmpty());
}

void TestIni::rewriteKeepsPermissions()
{
    MsgBoxResponder responder;
    writeBytes(Ini::IniPath, Settings);
    const auto permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(Ini::IniPath, permissions));

    Ini::IniWriteString({}, QStringLiteral("Settings"), QStringLiteral("STime"), QStringLiteral("45"));

    QCOMPARE(Ini::IniReadNumber({}, QStringLiteral("Settings"), QStringLiteral("STime")), 45.0);
    QCOMPARE(QFile::permissions(Ini::IniPath) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             permissions);
    QVERIFY(responder.boxes().isEmpty());
}

// orvanto.INI as a link to a shared file: a write goes into the shared file and the link stays.
void TestIni::linkedFileIsWrittenThroughItsLink()
{
    MsgBoxResponder responder;
    QTemporaryDir shared;
    const QString target = shared.filePath(QStringLiteral("shared.INI"));
    writeBytes(target, Settings);
    QVERIFY(QFile::link(target, Ini::IniPath));

    Ini::IniWriteString({}, QStringLiteral("Settings"), QStringLiteral("STime"), QStringLiteral("45"));

    QVERIFY(QFileInfo(Ini::IniPath).isSymLink());
    QCOMPARE(QFileInfo(Ini::IniPath).symLinkTarget(), target);
    QVERIFY(readBytes(target).contains("STime=45"));
    QCOMPARE(Ini::IniReadNumber({}, QStringLiteral("Settings"), QStringLiteral("STime")), 45.0);
    QVERIFY(responder.boxes().isEmpty());
}

void TestIni::serverListWithAPasswordIsForItsOwnerOnly_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("ownerOnly");
    QTest::newRow("password") << QStringLiteral("https://anna:Geheim1@tiles.example/") << true;
    QTest::newRow("ftp password") << QStringLiteral("ftp://k:p@h/t/") << true;
    QTest::newRow("user only") << QStringLiteral("https://anna@tiles.example/") << false;
    QTest::newRow("port") << QStringLiteral("http://tiles.example:8080/{z}/{x}/{y}.png?key=a:b@c") << false;
}

// The INI keeps what was typed, a password too; a file holding one is readable by its owner only.
void TestIni::serverListWithAPasswordIsForItsOwnerOnly()
{
    QFETCH(QString, url);
    QFETCH(bool, ownerOnly);
    MsgBoxResponder responder;
    writeBytes(Ini::IniPath, Settings);
    const auto everyone =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QVERIFY(QFile::setPermissions(Ini::IniPath, everyone));
    QVERIFY(Ini::IniWriteSection({}, QStringLiteral("SERVERLIST"),
                                 QStringLiteral("0|0|") + url + QStringLiteral("|osm|")));
    QVERIFY(readBytes(Ini::IniPath).contains(url.toUtf8()));
    const auto mode = QFile::permissions(Ini::IniPath) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser);
    QCOMPARE(mode, ownerOnly ? (QFileDevice::ReadOwner | QFileDevice::WriteOwner) : everyone);
    QVERIFY(responder.boxes().isEmpty());
}

void TestIni::failureShowsOperationsBox_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<Op>("op");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<int>("number");

    // setup: "read-only" file without write permission, "under file" a path below a plain file,
    // "unreadable" a plain file whose reading fails, "plain" the ordinary file.
    QTest::newRow("key write, read-only file") << "read-only" << Op::WriteString << "Settings"
                                               << "STime"
                                               << "45" << writeSentence << 70;
    QTest::newRow("section write, read-only file")
        << "read-only" << Op::WriteSection << "ServerList" << QString() << "a" << writeSentence << 70;
    QTest::newRow("delete, read-only file")
        << "read-only" << Op::DeleteSection << "ServerList" << QString() << QString() << deleteSentence << 70;
    QTest::newRow("key write, path below a file") << "under file" << Op::WriteString << "Settings"
                                                  << "STime"
                                                  << "45" << writeSentence << 75;
    QTest::newRow("section write, path below a file")
        << "under file" << Op::WriteSection << "ServerList" << QString() << "a" << writeSentence << 75;
    QTest::newRow("number read, unreadable file") << "unreadable" << Op::ReadNumber << "Settings"
                                                  << "STime" << QString() << readNumberSentence << 75;
    QTest::newRow("section read, unreadable file") << "unreadable" << Op::ReadSection << "SERVERLIST"
                                                   << QString() << QString() << readSectionSentence << 75;
    QTest::newRow("delete, unreadable file") << "unreadable" << Op::DeleteSection << "ServerList" << QString()
                                             << QString() << deleteSentence << 75;
    QTest::newRow("key write, unreadable file") << "unreadable" << Op::WriteString << "Settings"
                                                << "STime"
                                                << "45" << writeSentence << 75;
    // Text that would read back as other lines or another section is refused.
    QTest::newRow("value with line break") << "plain" << Op::WriteString << "Settings"
                                           << "STime"
                                           << "45\n[SERVERLIST]" << writeSentence << 5;
    QTest::newRow("key with equals sign") << "plain" << Op::WriteString << "Settings"
                                          << "STime=1"
                                          << "45" << writeSentence << 5;
    QTest::newRow("section line like a header")
        << "plain" << Op::WriteSection << "ServerList" << QString()
        << QStringLiteral("a") + nul() + QStringLiteral("[SETTINGS]") << writeSentence << 5;
}

void TestIni::failureShowsOperationsBox()
{
    QFETCH(QString, setup);
    QFETCH(Op, op);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, sentence);
    QFETCH(int, number);
    QString path = Ini::IniPath;
    writeBytes(path, Settings);
    if (setup == QLatin1String("read-only")) {
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    } else if (setup == QLatin1String("under file")) {
        path += QStringLiteral("/orvanto.INI");
    } else if (setup == QLatin1String("unreadable")) {
        path = QStringLiteral("/proc/self/mem");
        if (!QFileInfo(path).isFile())
            QSKIP("needs /proc/self/mem");
    }
    MsgBoxResponder responder;
    responder.answer(QMessageBox::Ok);
    const int beeps = Desktop::beepCount();
    QStringList lines{QStringLiteral("keep")};
    double result = -1;

    run(op, path, section, key, value, lines, result);

    QVERIFY(responder.done());
    QCOMPARE(responder.boxes().size(), 1);
    const Desktop::MsgBoxRequest& box = responder.boxes().first();
    QCOMPARE(box.text, sentence + QStringLiteral("\r\nFehlercode: ") + QString::number(number));
    QCOMPARE(box.icon, Desktop::Icon::Critical);
    QCOMPARE(box.title, QStringLiteral("Fehler"));
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(Desktop::beepCount(), beeps);
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(readBytes(Ini::IniPath), Settings);
    QCOMPARE(lines, QStringList{QStringLiteral("keep")});
    if (op == Op::ReadNumber)
        QCOMPARE(result, 0.0);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("orvanto.INI")});
}

QTEST_MAIN(TestIni)
#include "test_ini.moc"
