// Throughput benchmark: the real orvanto executable and curl --parallel fetch the same tiles in the
// same run, from the sample tile server (0, 20 and 100 ms of latency, times from its clock) and from a
// real nginx at 0 ms (PNG over HTTP and HTTPS, JPEG converted, a refresh; times from its access
// log). Start-up, the request poll and the exit delay of orvanto never count. Ends with the targets
// for speed and memory and exits non-zero when one is missed. bench/README.md describes every case.

#include "BenchSupport.h"
#include "Cases.h"
#include "Options.h"
#include "Report.h"

#include <QFile>
#include <QGuiApplication>
#include <QTextStream>

namespace {

// Other work on the machine takes cores from the single-threaded clients: the figures are only
// comparable between runs on an idle machine.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return QStringLiteral("load average %1 on %2 usable cores")
        .arg(QString::fromLatin1(text).section(u' ', 0, 2), QString::number(usableCores()));
}

} // namespace

int main(int argc, char** argv)
{
    // The bench paints the nginx tiles (fonts need a QGuiApplication).
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const Options options = parseOptions(QCoreApplication::arguments().mid(1));
    setWorkDir(options.workDir);
    QTemporaryDir runtimeDir = caseDir();
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
    // Only loopback traffic: no proxy may come between the clients and the servers.
    qputenv("no_proxy", "127.0.0.1,localhost");
    qputenv("NO_PROXY", "127.0.0.1,localhost");

    QTextStream out(stdout);
    Targets targets;
    out << "At the start: " << loadAverage() << "\n\n";
    bool ready = runNginxCases(options, targets, out);
    ready &= runTileServerCases(options, targets, out);
    out << "At the end: " << loadAverage() << "\n\n";
    if (!targets.isEmpty())
        targets.print(out);
    return ready && targets.allMet() ? 0 : 1;
}
