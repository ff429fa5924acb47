#include "core/io/Console.h"

#include <cstdio>
#include <utility>

#include <unistd.h>

namespace {
// Lines of the open batches of this thread; depth counts nested batches.
thread_local QByteArray t_batchedLines;
thread_local int t_batchDepth = 0;
// The updating line shown on standard error, empty while none is.
QByteArray g_status;

const QByteArray clearLine = QByteArrayLiteral("\r\x1b[K");

void writeAll(std::FILE* stream, const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// Whole lines go above the updating line, which is drawn again below them.
void writeErrorBytes(const QByteArray& lines)
{
    if (g_status.isEmpty())
        writeAll(stderr, lines);
    else
        writeAll(stderr, clearLine + lines + g_status);
}
} // namespace

void writeErrorLine(const QString& line)
{
    QString flat = line;
    flat.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ').replace(u'\r', u' ');
    const QByteArray bytes = flat.trimmed().toUtf8() + '\n';
    if (t_batchDepth > 0)
        t_batchedLines += bytes;
    else
        writeErrorBytes(bytes);
}

bool errorIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

void showErrorStatus(const QString& text)
{
    QString flat = text;
    flat.replace(u'\n', u' ').replace(u'\r', u' ');
    const QByteArray status = flat.toUtf8();
    if (status == g_status)
        return;
    g_status = status;
    writeAll(stderr, clearLine + g_status);
}

void clearErrorStatus()
{
    if (g_status.isEmpty())
        return;
    g_status.clear();
    writeAll(stderr, clearLine);
}

ErrorLineBatch::ErrorLineBatch()
{
    ++t_batchDepth;
}

ErrorLineBatch::~ErrorLineBatch()
{
    if (--t_batchDepth == 0 && !t_batchedLines.isEmpty())
        writeErrorBytes(std::exchange(t_batchedLines, QByteArray()));
}

void writeOutputText(const QString& text)
{
    writeAll(stdout, text.toUtf8());
}
