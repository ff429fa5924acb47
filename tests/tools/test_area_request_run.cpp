// An area of 40,000 tiles fetched end to end: orvanto-request writes two lists into the program
// folder of the real program, which fetches them from the sample tile server.
#include "core/fetch/RequestWriter.h"
#include "core/storage/TileStore.h"
#include "support/FormFixture.h"
#include "support/ProgramRun.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <csignal>

namespace {

// The sample tile server as its own process, answering commands on its standard input.
class TileServerProcess final {
public:
    bool start()
    {
        m_process.start(QStringLiteral(ORVANTO_TILESERVER_EXECUTABLE),
                        {QStringLiteral("--png"), QStringLiteral("/osm/"), QStringLiteral("--cache-mb"),
                         QStringLiteral("1024"), QStringLiteral("--control")});
        if (!m_process.waitForStarted() || !waitForLine("LISTENING "))
            return false;
        m_port = quint16(m_line.mid(10).trimmed().toUInt());
        return true;
    }
    ~TileServerProcess()
    {
        m_process.write("quit\n");
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    quint16 port() const { return m_port; }
    // Renders the tiles "zoom/x/y" ahead, on all cores; the number rendered.
    int warm(const QStringList& labels)
    {
        m_process.write("warm PNG " + labels.join(u' ').toLatin1() + '\n');
        return waitForLine("WARM ", 120000) ? m_line.mid(5).trimmed().toInt() : -1;
    }
    // The value of "requests=" in the server's figures.
    int requests()
    {
        m_process.write("stats\n");
        if (!waitForLine("STATS "))
            return -1;
        const qsizetype at = m_line.indexOf("requests=") + 9;
        return m_line.mid(at, m_line.indexOf(' ', at) - at).toInt();
    }

private:
    bool waitForLine(const QByteArray& start, int timeoutMs = 10000)
    {
        return FormFixture::waitFor(
            [&] {
                while (m_process.canReadLine()) {
                    m_line = m_process.readLine();
                    if (m_line.startsWith(start))
                        return true;
                }
                return false;
            },
            timeoutMs);
    }

    QProcess m_process;
    QByteArray m_line; // the last line read
    quint16 m_port = 0;
};

int storedTiles(const QString& dir)
{
    int count = 0;
    QDirIterator it(dir, {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

} // namespace

class TestAreaRequestRun : public QObject {
    Q_OBJECT

private slots:
    void areaOfTwoListsIsFetchedWhole()
    {
        TileServerProcess server;
        QVERIFY(server.start());
        // Rendered before the run, so the run measures the two programs, not the painting.
        QStringList labels;
        for (int x = 35000; x < 35200; ++x)
            for (int y = 21400; y < 21600; ++y)
                labels.append(QStringLiteral("16/%1/%2").arg(x).arg(y));
        QCOMPARE(server.warm(labels), 40000);
        ProgramFolder folder;
        writeFile(
            folder.path(QStringLiteral("orvanto.INI")),
            QStringLiteral("[SERVERLIST]\n0|0|http://127.0.0.1:%1/osm/|osm|\n").arg(server.port()).toUtf8());
        QProcess program; // its log on standard error is not needed here
        program.setProcessEnvironment(ProgramFolder::headlessEnvironment());
        program.setWorkingDirectory(folder.dir());
        program.setStandardErrorFile(QProcess::nullDevice());
        program.start(folder.path(QStringLiteral("orvanto")), {});
        QVERIFY(program.waitForStarted());

        // Zoom 16, columns 35000..35199 and rows 21400..21599: 200 x 200 tiles, the box's edges
        // half a tile inside.
        const GeoBox box{longitudeAtTileX(35000.5, 16), latitudeAtTileY(21599.5, 16),
                         longitudeAtTileX(35199.5, 16), latitudeAtTileY(21400.5, 16)};
        const QString bbox = QStringLiteral("%1,%2,%3,%4")
                                 .arg(box.west, 0, 'f', 9)
                                 .arg(box.south, 0, 'f', 9)
                                 .arg(box.east, 0, 'f', 9)
                                 .arg(box.north, 0, 'f', 9);
        QElapsedTimer clock;
        clock.start();
        QProcess request;
        request.start(QStringLiteral(ORVANTO_REQUEST_EXECUTABLE),
                      {QStringLiteral("--map"), QStringLiteral("osm"), QStringLiteral("--bbox"), bbox,
                       QStringLiteral("--zoom"), QStringLiteral("16"), QStringLiteral("--dir"),
                       folder.dir()});
        QVERIFY(FormFixture::waitFor([&] { return request.state() == QProcess::NotRunning; }, 170000));
        const QByteArray err = request.readAllStandardError();
        QCOMPARE(request.exitCode(), 0);
        qInfo("both lists written after %lld ms", clock.elapsed());
        QVERIFY2(err.contains("Liste 1 geschrieben: 32.767 Kacheln"), err.constData());
        QVERIFY2(err.contains("Liste 2 geschrieben: 7.233 Kacheln"), err.constData());
        QVERIFY2(err.contains("Fertig: 40.000 Kacheln in 2 Listen geschrieben."), err.constData());

        // The program takes the second list as it took the first, and deletes it once it is done.
        QVERIFY(FormFixture::waitFor([&] { return previousListTaken(folder.dir()); }, 170000));
        const QString tree = folder.path(QStringLiteral("osm/osm/16"));
        qInfo("all tiles stored after %lld ms", clock.elapsed());
        QCOMPARE(storedTiles(tree), 40000);
        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(FormFixture::waitFor([&] { return program.state() == QProcess::NotRunning; }, 10000));
        QCOMPARE(program.exitCode(), 0);

        QCOMPARE(server.requests(), 40000); // every tile once
        QCOMPARE(QDir(tree).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 200);
        for (const QString& tile : {QStringLiteral("35000/21400.png"), QStringLiteral("35199/21599.png"),
                                    QStringLiteral("35123/21456.png")})
            QVERIFY2(isWholePng(readFile(tree + u'/' + tile)), qPrintable(tile));
        QVERIFY(!QFile::exists(tree + QStringLiteral("/35200")));
        QVERIFY(!QFile::exists(tree + QStringLiteral("/35000/21600.png")));
    }
};

QTEST_GUILESS_MAIN(TestAreaRequestRun)
#include "test_area_request_run.moc"
