/*
 * Runs the tile export from the command line: it parses the arguments, hands a request and hooks
 * to exportTileTree and turns the result into texts and an exit code. The progress hook links the
 * parts: it redraws the line on stderr and passes on the flag that the signal handler sets. The
 * exit code is 0 for success, help and version, 1 for a failed export and 2 for unusable
 * arguments.
 */
#include "core/io/Console.h"
#include "core/progress/ListProgress.h"
#include "core/text/NameEncoding.h"
#include "core/text/ProgramTexts.h"
#include "image/TileRecoding.h"
#include "package/ExportCommandLine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <climits>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// A type that a signal handler may write to; the progress hook reads it.
volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}

// SIGINT, SIGTERM and SIGHUP stop the export at the next tile; the package stays as it was.
void stopOnSignals()
{
    struct sigaction action = {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signalNumber, &action, nullptr);
}

void writeError(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// One line on the terminal, rewritten in place.
class ProgressLine final {
public:
    explicit ProgressLine(bool shown) : m_shown(shown) { m_clock.start(); }

    void update(qint64 done, qint64 total)
    {
        const qint64 now = m_clock.elapsed();
        // At most one redraw per 200 ms, except that the final state is always drawn. m_lastMs
        // starts at -1000, so the first call passes too.
        if (!m_shown || (now - m_lastMs < 200 && done < total))
            return;
        m_lastMs = now;
        m_rate.add(now, int(std::min<qint64>(done, INT_MAX)));
        // The return goes back to the line's start and the escape code erases what a longer
        // earlier text left behind.
        writeError("\r" + exportProgressLine(done, total, m_rate.perSecond()).toUtf8() + "\x1b[K");
        m_visible = true;
    }
    void clear()
    {
        if (m_visible)
            writeError("\r\x1b[K");
        m_visible = false;
    }

private:
    bool m_shown;
    bool m_visible = false;
    qint64 m_lastMs = -1000;
    QElapsedTimer m_clock;
    RateWindow m_rate;
};

} // namespace

int main(int argc, char** argv)
{
    if (refusesUndecodableArguments(QStringLiteral("orvanto-export"), argc, argv))
        return 2;
    QCoreApplication app(argc, argv);
    const ExportArguments arguments = parseExportArguments(QCoreApplication::arguments().mid(1));
    if (arguments.help) {
        writeOutputText(exportUsage());
        return 0;
    }
    if (arguments.version) {
        writeOutputText(exportVersionText());
        return 0;
    }
    if (!arguments.error.isEmpty()) {
        writeErrorLine(QStringLiteral("orvanto-export: ") + withHelpHint(arguments.error));
        return 2;
    }

    ExportRequest request = arguments.request;
    // The format is captured by value, so the function doesn't depend on the request that stores
    // it.
    request.recode = [format = request.format](QByteArrayView png) { return recodeTile(png, format); };
    stopOnSignals();
    ProgressLine progress(::isatty(STDERR_FILENO));
    ExportHooks hooks;
    hooks.countFirst = ::isatty(STDERR_FILENO);
    // Returning false asks the export to stop; this also works when no line is shown.
    hooks.progress = [&progress](qint64 done, qint64 total) {
        progress.update(done, total);
        return stopRequested == 0;
    };
    hooks.skipped = [&progress](const QString& path, const QString& reason) {
        // Without this the message would be appended to the progress line; the next update draws
        // the line again.
        progress.clear();
        writeErrorLine(QStringLiteral("orvanto-export: übersprungen: %1 (%2)").arg(path, reason));
    };
    const ExportResult result = exportTileTree(request, hooks);
    progress.clear();
    if (!result.written) {
        writeErrorLine(QStringLiteral("orvanto-export: %1").arg(result.error));
        return 1;
    }
    writeOutputText(exportSummary(arguments.request, result));
    return 0;
}
