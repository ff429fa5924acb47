/*
 * Checks how paths, map types and start arguments are derived from a program folder, and how the
 * map window's own command line is parsed. Path and argument rules are tested on plain strings,
 * while the checks that look at the disk build a small folder in a QTemporaryDir, which is removed
 * when the test ends. The functions that look for problems return a German message, or an empty
 * string when there is none.
 */
#include "core/tiles/MapArguments.h"
#include "core/tiles/OrvantoFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Creates the missing parent folders first, as QFile does not. The file is closed on return, so
// the content is on disk before the test reads it. A failing QVERIFY leaves only this helper: the
// calling test is marked as failed but goes on.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

// Orvanto's program folder as the map window reads it, and the window's command line.
class TestOrvantoFolder final : public QObject {
    Q_OBJECT

private slots:
    void tileRootIsReadAsOrvantoReadsIt_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("root");
        // An empty option stands for the folder osm inside the program folder. The result ends in
        // a slash in every row, so callers can append to it directly.
        QTest::newRow("default") << ""
                                 << "/opt/o/osm/";
        QTest::newRow("absolute") << "/data/Karten Cache"
                                  << "/data/Karten Cache/";
        QTest::newRow("relative") << "tiles/a"
                                  << "/opt/o/tiles/a/";
        QTest::newRow("ending in a slash") << "/data/t/"
                                           << "/data/t/";
        // The literal holds two backslashes. They have to go before the path is judged, or /data/t
        // would be taken as relative and put under /opt/o.
        QTest::newRow("leading backslashes, as -r drops them") << "\\\\/data/t"
                                                               << "/data/t/";
    }
    void tileRootIsReadAsOrvantoReadsIt()
    {
        QFETCH(QString, option);
        QFETCH(QString, root);
        QCOMPARE(OrvantoFolder::tileRoot(QStringLiteral("/opt/o"), option), root);
    }

    void startArgumentsNameARootOfItsOwn_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QStringList>("arguments");
        // The root equals the program folder plus osm/, which is the default, so no -r is passed.
        QTest::newRow("default root") << "/opt/o/osm/" << QStringList{QStringLiteral("-m")};
        // The quotes are part of the argument itself and follow -r without a blank. No shell is
        // there to remove them, so the started program receives them.
        QTest::newRow("root with a dash, quoted")
            << "/data/my-maps/" << QStringList{QStringLiteral("-m"), QStringLiteral("-r\"/data/my-maps/\"")};
    }
    void startArgumentsNameARootOfItsOwn()
    {
        QFETCH(QString, root);
        QFETCH(QStringList, arguments);
        QCOMPARE(OrvantoFolder::startArguments(QStringLiteral("/opt/o/"), root), arguments);
    }

    void mapTypesComeFromTheServerListsAndTheTree()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + u'/';
        // Both SERVERLIST sections count, and osm appears twice to show that names are merged. The
        // line starting with 7 and the one with too few fields must add no type.
        writeFile(folder + QStringLiteral("orvanto.INI"),
                  "[SETTINGS]\nSTime=4\n[SERVERLIST]\n1|0|http://a/|osm|\n0|0|http://b/|sat|\n"
                  "0|0|http://c/|osm|\n7|0|http://d/|other kind|\n0|x|broken|\n"
                  "[SERVERLIST]\n0|0|http://e/|topo|\n");
        writeFile(folder + QStringLiteral("osm/hike/3/1/1.png"), "tile");
        writeFile(folder + QStringLiteral("osm/sat/1/0/0.png"), "tile");
        writeFile(folder + QStringLiteral("osm/readme.txt"), "not a map type");
        // osm and topo come from the server lines, hike from the tree alone and sat from both. The
        // list is sorted, and the plain file readme.txt is not taken for a type.
        QCOMPARE(OrvantoFolder::mapTypes(folder, folder + QStringLiteral("osm/")),
                 (QStringList{QStringLiteral("hike"), QStringLiteral("osm"), QStringLiteral("sat"),
                              QStringLiteral("topo")}));
        // A folder that does not exist gives an empty list, not an error.
        QCOMPARE(
            OrvantoFolder::mapTypes(folder + QStringLiteral("none/"), folder + QStringLiteral("none/osm/")),
            QStringList());
    }

    void folderMustHoldTheProgram()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + u'/';
        QVERIFY(OrvantoFolder::folderProblem(folder).contains(QStringLiteral("kein Programm orvanto")));
        // The file now exists but has no execute permission, and that gives the same message as
        // having no file at all.
        writeFile(folder + QStringLiteral("orvanto"), "not runnable");
        QVERIFY(OrvantoFolder::folderProblem(folder).contains(QStringLiteral("kein Programm orvanto")));
        QVERIFY(
            QFile::setPermissions(folder + QStringLiteral("orvanto"), QFile::ReadOwner | QFile::ExeOwner));
        QCOMPARE(OrvantoFolder::folderProblem(folder), QString());
        QVERIFY(OrvantoFolder::folderProblem(folder + QStringLiteral("gone/"))
                    .contains(QStringLiteral("existiert nicht")));
    }

    void treeThatIsNoFolderCannotBeRead()
    {
        QTemporaryDir dir;
        // A missing tree is accepted, whereas a missing program folder is a problem.
        QCOMPARE(OrvantoFolder::treeProblem(dir.path() + QStringLiteral("/missing/")),
                 QString()); // nothing fetched yet
        QCOMPARE(OrvantoFolder::treeProblem(dir.path() + u'/'), QString());
        writeFile(dir.path() + QStringLiteral("/file"), "x");
        QVERIFY(OrvantoFolder::treeProblem(dir.path() + QStringLiteral("/file/"))
                    .contains(QStringLiteral("kann nicht gelesen")));
        // Nothing exists at this path either, yet it is refused. The name must therefore be
        // checked before a missing tree is accepted.
        QVERIFY(OrvantoFolder::treeProblem(dir.path() + QStringLiteral("/a|b/"))
                    .contains(QStringLiteral("ungültig")));
    }

    void mapArgumentsAreRead_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("root");
        QTest::addColumn<bool>("help");
        QTest::addColumn<QString>("error");
        QTest::newRow("none") << QStringList{} << ""
                              << "" << false << "";
        QTest::newRow("both, separate") << QStringList{QStringLiteral("--dir"), QStringLiteral("/o"),
                                                       QStringLiteral("--root"), QStringLiteral("t")}
                                        << "/o"
                                        << "t" << false << "";
        // Only the first equals sign separates name and value, so --root=/t=1 gives /t=1.
        QTest::newRow("both, with =")
            << QStringList{QStringLiteral("--dir=/o"), QStringLiteral("--root=/t=1")} << "/o"
            << "/t=1" << false << "";
        QTest::newRow("help") << QStringList{QStringLiteral("-h")} << ""
                              << "" << true << "";
        QTest::newRow("empty value") << QStringList{QStringLiteral("--root=")} << ""
                                     << "" << false << "Nach --root fehlt der Wert";
        QTest::newRow("stray word") << QStringList{QStringLiteral("osm")} << ""
                                    << "" << false << "Unbekannte Angabe \"osm\" (Hilfe mit --help)";
    }
    void mapArgumentsAreRead()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, folder);
        QFETCH(QString, root);
        QFETCH(bool, help);
        QFETCH(QString, error);
        const MapArguments parsed = parseMapArguments(arguments);
        QCOMPARE(parsed.error, error);
        // After an error the other fields are not compared; callers should look at error first.
        if (error.isEmpty()) {
            QCOMPARE(parsed.folder, folder);
            QCOMPARE(parsed.root, root);
            QCOMPARE(parsed.help, help);
        }
    }
};

QTEST_GUILESS_MAIN(TestOrvantoFolder)
#include "test_orvanto_folder.moc"
