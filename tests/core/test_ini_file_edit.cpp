#include "core/config/IniFileEdit.h"
#include "core/config/ProfileEngine.h"
#include "core/errors/RuntimeError.h"
#include "core/io/WholeFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray readAll(const QString& path)
{
    return readFileWhole(path);
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    writeFileWhole(path, bytes, Durability::Relaxed);
}

// Appends a server line to the section.
IniFileEdit::Edit appending(const QByteArray& line, int* calls)
{
    return [line, calls](const QByteArray& text) {
        ++*calls;
        return profile::editSectionLines(text, "SERVERLIST",
                                         profile::readSection(text, "SERVERLIST") << line);
    };
}

} // namespace

class TestIniFileEdit final : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { IniFileEdit::setBeforeCompareHook({}); }

    // Another program writes the file between our read and our write: our change goes onto its file.
    void changeMadeMeanwhileIsKept_data()
    {
        QTest::addColumn<QByteArray>("theirs");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("a line added")
            << QByteArray("[SERVERLIST]\n0|0|http://a/|osm|\n0|0|http://x/|osm|\n")
            << QByteArray("[SERVERLIST]\n0|0|http://a/|osm|\n0|0|http://x/|osm|\n0|0|http://c/|osm|\n");
        QTest::newRow("the file emptied")
            << QByteArray("") << QByteArray("[SERVERLIST]\n0|0|http://c/|osm|\n");
        QTest::newRow("a setting changed, in UTF-8 with a mark")
            << QByteArray("\xef\xbb\xbf[SETTINGS]\r\nSTime=9\r\n[SERVERLIST]\r\n0|0|http://a/|osm|\r\n")
            << QByteArray("\xef\xbb\xbf[SETTINGS]\r\nSTime=9\r\n[SERVERLIST]\r\n0|0|http://a/|osm|\r\n"
                          "0|0|http://c/|osm|\r\n");
    }
    void changeMadeMeanwhileIsKept()
    {
        QFETCH(QByteArray, theirs);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("orvanto.INI"));
        writeAll(path, "[SERVERLIST]\n0|0|http://a/|osm|\n");
        bool written = false;
        IniFileEdit::setBeforeCompareHook([&] {
            if (!std::exchange(written, true))
                writeAll(path, theirs);
        });
        int calls = 0;
        QVERIFY(IniFileEdit::edit(path, appending("0|0|http://c/|osm|", &calls)));
        QCOMPARE(calls, 2);
        QCOMPARE(readAll(path), expected);
    }

    void editThatChangesNothingWritesNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("orvanto.INI"));
        writeAll(path, "[SETTINGS]\nSTime=4\n");
        int compares = 0;
        IniFileEdit::setBeforeCompareHook([&] { ++compares; });
        QVERIFY(!IniFileEdit::edit(path, [](const QByteArray& text) { return text; }));
        QCOMPARE(compares, 0);
        QCOMPARE(readAll(path), QByteArray("[SETTINGS]\nSTime=4\n"));
    }

    void fileThatCannotBeWrittenBackStaysAsItWas_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("read-only") << QByteArray("[SERVERLIST]\n") << true;
        QTest::newRow("UTF-16 with an odd byte count") << QByteArray("\xff\xfe[\0S\0]\0\n\0x", 11) << false;
    }
    void fileThatCannotBeWrittenBackStaysAsItWas()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readOnly);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("orvanto.INI"));
        writeAll(path, bytes);
        if (readOnly)
            QFile::setPermissions(path, QFileDevice::ReadOwner);
        int calls = 0;
        QVERIFY_THROWS_EXCEPTION(RuntimeError,
                                 IniFileEdit::edit(path, appending("0|0|http://c/|osm|", &calls)));
        QCOMPARE(readAll(path), bytes);
    }
};

QTEST_GUILESS_MAIN(TestIniFileEdit)
#include "test_ini_file_edit.moc"
