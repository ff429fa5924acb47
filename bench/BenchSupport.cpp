/*
 * Folders, process figures and checks of stored tiles for the benchmark's client runs. The case
 * folders hang on one shared string, s_workDir, so setWorkDir() has to come before the first
 * caseDir() or setAsideUntilExit(). CPU and memory are read as running totals, from which a caller
 * takes differences, while runUntil() keeps events flowing as it polls. The file checks walk a
 * folder tree afresh on each call and keep nothing between calls.
 */
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString s_workDir = QDir::tempPath();
} // namespace

void setWorkDir(const QString& dir)
{
    s_workDir = dir;
}

QTemporaryDir caseDir()
{
    return QTemporaryDir(QDir(s_workDir).filePath(QStringLiteral("orvanto-bench-XXXXXX")));
}

void setAsideUntilExit(QTemporaryDir& dir)
{
    // Made on the first call and removed with its contents at exit; a later setWorkDir() does not
    // move it.
    static QTemporaryDir setAside = caseDir();
    static int count = 0;
    if (!dir.isValid() || !setAside.isValid())
        return;
    const QString target = QDir(setAside.path()).filePath(QString::number(++count));
    // Automatic removal is switched off only once the rename has worked; otherwise dir still
    // deletes its own folder.
    if (QDir().rename(dir.path(), target))
        dir.setAutoRemove(false);
}

ChildrenCpu childrenCpu()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // done() is asked before the deadline, so it runs at least once even with a timeout of 0.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents() returns at once when nothing is pending; without this pause the loop
        // would keep a core busy beside the client being measured.
        QThread::usleep(200);
    }
    return true;
}

QHash<QString, double> fields(const QString& line)
{
    QHash<QString, double> values;
    for (const QString& word : line.split(u' ', Qt::SkipEmptyParts)) {
        const qsizetype eq = word.indexOf(u'=');
        // Skips words without '=' or with nothing before it. "a=1 b=x =3" gives a=1 and b=0, as
        // text that is no number converts to 0.
        if (eq > 0)
            values.insert(word.left(eq), word.mid(eq + 1).toDouble());
    }
    return values;
}

std::optional<ProcessSample> sampleProcess(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!stat.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The command name may itself hold spaces or parentheses, so splitting starts after the last
    // ')'.
    const QByteArray statText = stat.readAll();
    // Fields after the command name in parentheses; utime and stime are fields 14 and 15.
    const QList<QByteArray> rest = statText.mid(statText.lastIndexOf(')') + 2).split(' ');
    if (rest.size() < 13)
        return std::nullopt;
    ProcessSample sample;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    // rest begins at field 3, so field 14 is at index 11 and field 15 at index 12.
    sample.cpuSeconds = (rest.at(11).toDouble() + rest.at(12).toDouble()) / ticks;
    // The figure is in kB: 20480 becomes 20 MB. Without a VmHWM line peakMb stays 0, which
    // runOrvanto() takes as a sample to ignore.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            sample.peakMb = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return sample;
}

int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1, QThread::idealThreadCount());
}

QList<Tile> tileSet(int zoom, int count, int width)
{
    QList<Tile> tiles;
    tiles.reserve(count);
    // With width 100, k = 250 gives x = 50, y = 2; width must not be 0.
    for (int k = 0; k < count; ++k)
        tiles.append(Tile{zoom, k % width, k / width});
    return tiles;
}

int countFiles(const QString& dir, const QString& suffix)
{
    int n = 0;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        n += it.next().endsWith(suffix) ? 1 : 0;
    return n;
}

int countPngFiles(const QString& dir)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    int n = 0;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // A file shorter than eight bytes or one that cannot be opened does not count; the name
        // plays no part.
        n += file.open(QIODevice::ReadOnly) && file.read(8) == signature ? 1 : 0;
    }
    return n;
}

int differingTiles(const QString& root, const QString& sourceRoot, const QList<Tile>& tiles)
{
    int n = 0;
    for (const Tile& tile : tiles) {
        const QString name = tile.path() + QStringLiteral(".png");
        QFile stored(QDir(root).filePath(name)), source(QDir(sourceRoot).filePath(name));
        // A file that cannot be opened on either side counts as differing.
        n += stored.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly) &&
                     stored.readAll() == source.readAll()
                 ? 0
                 : 1;
    }
    return n;
}

QHash<QString, quint64> fileInodes(const QString& dir)
{
    QHash<QString, quint64> inodes;
    const QDir base(dir);
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) == 0)
            inodes.insert(base.relativeFilePath(path), quint64(st.st_ino));
    }
    return inodes;
}

QString num(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    // Sorts the function's own copy. {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}
