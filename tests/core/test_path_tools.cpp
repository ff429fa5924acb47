/*
 * Checks which texts IsValidPath accepts as an absolute folder path, in drive, network and POSIX
 * form. The rows pair accepted spellings with near misses, so each shows where one rule ends. Only
 * the text is judged; no path has to exist.
 */
#include "core/text/PathTools.h"

#include <QTest>

// One table drives the single check, so a new rule needs only a new row.
class TestPathTools final : public QObject {
    Q_OBJECT

private slots:
    void isValidPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("valid");

        // Drive and network forms
        QTest::newRow("drive path") << "C:\\Karten\\osm" << true;
        QTest::newRow("lower-case drive, parent step") << "c:\\Karten\\..\\osm" << true;
        QTest::newRow("forward slashes") << "C:/Karten/osm" << true;
        QTest::newRow("current-directory step") << "C:\\Karten\\.\\osm" << true;
        QTest::newRow("network path") << "\\\\Server\\Freigabe\\osm" << true;
        QTest::newRow("drive root") << "C:\\" << true;
        // The drive has to be an ASCII letter, followed by a colon and a separator.
        QTest::newRow("digit as drive") << "1:\\Karten" << false;
        QTest::newRow("umlaut as drive") << "Ä:\\Karten" << false;
        QTest::newRow("drive without backslash") << "C:Karten" << false;
        QTest::newRow("drive alone") << "C:" << false;
        QTest::newRow("empty component") << "C:\\a\\\\b" << false;
        QTest::newRow("double backslash at drive root") << "C:\\\\b" << false;
        // A parent step is accepted only with a separator after it: the same step inside a path,
        // or ending in a slash as in "/a/../", is valid.
        QTest::newRow("parent step at the end") << "C:\\a\\.." << false;
        QTest::newRow("current directory at the end") << "C:\\a\\." << false;
        QTest::newRow("question mark") << "C:\\a?b" << false;
        QTest::newRow("empty") << "" << false;
        // A hidden component is accepted, so this one is valid here.
        QTest::newRow("hidden component after drive") << "C:\\a\\.b" << true;

        // POSIX absolute paths
        QTest::newRow("root") << "/" << true;
        QTest::newRow("absolute") << "/data/tiles" << true;
        QTest::newRow("hidden folder") << "/home/u/.cache/tiles" << true;
        QTest::newRow("hidden folder at the end") << "/home/u/.tiles" << true;
        QTest::newRow("parent step") << "/a/../b" << true;
        QTest::newRow("parent step ending in separator") << "/a/../" << true;
        QTest::newRow("blank and dash") << "/data/Karten Cache-2" << true;
        QTest::newRow("relative") << "tiles" << false;
        QTest::newRow("dot relative") << "./tiles" << false;
        QTest::newRow("home relative") << "~/tiles" << false;
        QTest::newRow("empty component, posix") << "/a//b" << false;
        QTest::newRow("parent step at the end, posix") << "/a/.." << false;
        // A component may start with one dot, as hidden folders do, but not with two, unless it is
        // exactly the parent step.
        QTest::newRow("two dots then a name") << "/a/..b" << false;
        QTest::newRow("three dots") << "/a/.../b" << false;
        QTest::newRow("current directory at the end, posix") << "/a/." << false;
        // Removing "\.\" once can leave a new "\.\" behind; that one is refused.
        QTest::newRow("current directory left after removal") << "\\a\\\\.\\.\\b" << false;
        QTest::newRow("colon") << "/data/a:b" << false;
        QTest::newRow("asterisk") << "/data/*" << false;
        QTest::newRow("pipe") << "/data/a|b" << false;
        QTest::newRow("angle bracket") << "/data/<b>" << false;
        QTest::newRow("double quote") << "/data/\"b\"" << false;
    }

    void isValidPath()
    {
        QFETCH(QString, path);
        QFETCH(bool, valid);
        QCOMPARE(IsValidPath(path), valid);
    }
};

QTEST_GUILESS_MAIN(TestPathTools)
#include "test_path_tools.moc"
