// Export benchmark: orvanto-export packs the tile tree of a 32767-tile list into an MBTiles package,
// side by side with `tar -cf - DIR | cat > /dev/null` reading the same tree in the same run.

#include "tileserver/TileRenderer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QTextStream out(stdout);

struct Options {
    // The build supplies this path through a macro; --export replaces it.
    QString exporter = QStringLiteral(ORVANTO_EXPORT_EXECUTABLE);
    int tiles = 32767;
    int rounds = 5;
    QString workDir = QDir::tempPath();
};

struct Measured {
    bool ok = false;
    double seconds = 0;
    double peakMegabytes = 0;
};

// Runs a program to its end with its output discarded; the wall time and its peak memory.
Measured measure(const QStringList& command, const QString& folder)
{
    // argv holds pointers into these byte arrays, so they are all built first and must stay
    // unchanged until the child has called execv.
    QList<QByteArray> bytes;
    for (const QString& word : command)
        bytes.append(QFile::encodeName(word));
    QList<char*> argv;
    for (QByteArray& word : bytes)
        argv.append(word.data());
    // execv finds the end of the arguments by this null pointer.
    argv.append(nullptr);

    QElapsedTimer clock;
    clock.start();
    const pid_t child = ::fork();
    if (child == 0) {
        // Only the child changes folder; the parent keeps its own. As this comes before execv, a
        // relative program path is looked up from the work folder. Exit code 127 marks a failed
        // start, which the parent sees as a run that is not ok.
        if (::chdir(QFile::encodeName(folder).constData()) != 0)
            ::_exit(127);
        if (FILE* null = std::freopen("/dev/null", "w", stdout); !null)
            ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    Measured measured;
    // wait4 returns the resource usage of this one child along with its status, so earlier runs do
    // not affect the peak. Linux gives ru_maxrss in KiB, hence the 1024. If fork or wait4 fails,
    // the result keeps ok false.
    if (child > 0 && ::wait4(child, &status, 0, &usage) == child) {
        measured.seconds = double(clock.nsecsElapsed()) / 1e9;
        measured.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        measured.peakMegabytes = double(usage.ru_maxrss) / 1024.0;
    }
    return measured;
}

// The tiles of the long list of the throughput benchmark: zoom 15, 256 columns, as the sample tile
// server renders them.
bool writeTree(const QString& root, int count)
{
    // Fills row by row, 256 columns wide: the last of 32767 tiles, k = 32766, is x = 254, y = 127.
    QStringList labels;
    for (int k = 0; k < count; ++k)
        labels.append(QStringLiteral("15/%1/%2").arg(k % 256).arg(k / 256));
    // The cast comes first so that the product is computed in qsizetype; 2 GiB does not fit into a
    // 32-bit int.
    TileCache cache(qsizetype(2) * 1024 * 1024 * 1024);
    cache.warm(labels, "PNG");
    for (const QString& label : labels) {
        const QString path = root + u'/' + label + QStringLiteral(".png");
        // Drops the last part of the path, the file name, and creates the folders above it.
        QDir().mkpath(path.section(u'/', 0, -2));
        QFile file(path);
        const QByteArray png = cache.tile(u'/' + label + QStringLiteral(".png"), "PNG");
        if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size())
            return false;
    }
    return true;
}

qint64 treeBytes(const QString& root)
{
    qint64 bytes = 0;
    for (const QString& x : QDir(root + QStringLiteral("/15")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QFileInfo& tile : QDir(root + QStringLiteral("/15/") + x).entryInfoList(QDir::Files))
            bytes += tile.size();
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt chooses its platform plugin when the application object is created, so this has to come
    // earlier. A platform set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen"); // tiles are painted into images only
    QGuiApplication app(argc, argv);
    Options options;
    const QStringList arguments = QCoreApplication::arguments();
    // Options are read in pairs of name and value. An unknown pair is skipped, and so is a last
    // name without a value.
    for (qsizetype a = 1; a + 1 < arguments.size(); a += 2) {
        if (arguments[a] == QStringLiteral("--tiles"))
            options.tiles = arguments[a + 1].toInt();
        else if (arguments[a] == QStringLiteral("--rounds"))
            options.rounds = std::max(1, arguments[a + 1].toInt());
        else if (arguments[a] == QStringLiteral("--dir"))
            options.workDir = arguments[a + 1];
        else if (arguments[a] == QStringLiteral("--export"))
            options.exporter = arguments[a + 1];
    }

    // The folder and everything in it are deleted when work goes out of scope, on the error return
    // too.
    QTemporaryDir work(QDir(options.workDir).filePath(QStringLiteral("orvanto-export-bench-XXXXXX")));
    // Both run in the work folder on the relative path of the tree.
    const QString tree = QStringLiteral("osm/osm");
    const QString package = QStringLiteral("osm.mbtiles");
    if (!work.isValid() || !writeTree(work.filePath(tree), options.tiles)) {
        out << "export benchmark: cannot write the tile tree below " << options.workDir << "\n";
        return 1;
    }
    // The pipe makes tar really read the files: GNU tar skips their contents when its archive is
    // /dev/null itself.
    const QString reading = QStringLiteral("tar -cf - %1 | cat > /dev/null").arg(tree);
    out << "## Export: " << options.tiles << " tiles, "
        << QString::number(treeBytes(work.filePath(tree)) / 1e6, 'f', 1) << " MB in " << options.workDir
        << "\n\n"
        << "| round | tar s | orvanto-export s | ratio | orvanto-export peak MB |\n|---|---|---|---|---|\n";
    // Text still buffered at a fork is copied into the child, where reopening stdout could write
    // it a second time, so the output is flushed before each round of runs.
    out.flush();

    const QString folder = work.path();
    // An untimed first run whose result is dropped; without it the first tar would pay for the
    // disk reads and make the exporter look better.
    measure({QStringLiteral("/bin/sh"), QStringLiteral("-c"), reading},
            folder); // both read from the page cache
    double bestTar = 1e9, bestExport = 1e9, peak = 0;
    bool allWritten = true;
    for (int round = 1; round <= options.rounds; ++round) {
        const Measured tar = measure({QStringLiteral("/bin/sh"), QStringLiteral("-c"), reading}, folder);
        // Each round has to build its package from nothing, not meet the one left by the round
        // before.
        QFile::remove(work.filePath(package));
        const Measured exported = measure({options.exporter, tree, package}, folder);
        allWritten = allWritten && tar.ok && exported.ok;
        bestTar = std::min(bestTar, tar.seconds);
        bestExport = std::min(bestExport, exported.seconds);
        peak = std::max(peak, exported.peakMegabytes);
        out << "| " << round << " | " << QString::number(tar.seconds, 'f', 3) << " | "
            << QString::number(exported.seconds, 'f', 3) << " | "
            << QString::number(exported.seconds / tar.seconds, 'f', 2) << " | "
            << QString::number(exported.peakMegabytes, 'f', 1) << " |\n";
        out.flush();
    }
    // Compares the best times, as other load on the machine can only slow a run down. A tar time
    // of 0.40 s and an export time of 0.55 s give 1.38, within the target.
    const double ratio = bestExport / bestTar;
    const bool fast = ratio <= 1.5;
    const bool small = peak < 100;
    out << "\nBest of " << options.rounds << ": tar " << QString::number(bestTar, 'f', 3)
        << " s, orvanto-export " << QString::number(bestExport, 'f', 3) << " s, ratio "
        << QString::number(ratio, 'f', 2) << " (target at most 1.50) " << (fast ? "met" : "MISSED")
        << "; peak memory " << QString::number(peak, 'f', 1) << " MB (target under 100) "
        << (small ? "met" : "MISSED") << (allWritten ? "" : "; a run FAILED") << "\n";
    // The exit code lets a script judge the run: 0 needs both targets met and every timed run
    // successful.
    return fast && small && allWritten ? 0 : 1;
}
