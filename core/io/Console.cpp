/*
 * Writes UTF-8 text to the standard streams and flushes after each write. Error lines go straight
 * out unless the calling thread has a batch open; then they gather in its own buffer.
 */
#include "core/io/Console.h"

#include <cstdio>
#include <utility>

namespace {
// Lines of the open batches of this thread; depth counts nested batches.
thread_local QByteArray t_batchedLines;
thread_local int t_batchDepth = 0;

void writeAll(std::FILE* stream, const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}
} // namespace

void writeErrorLine(const QString& line)
{
    QString flat = line;
    // The pair goes first, so a Windows line end becomes one space, not two.
    flat.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ').replace(u'\r', u' ');
    const QByteArray bytes = flat.trimmed().toUtf8() + '\n';
    if (t_batchDepth > 0)
        t_batchedLines += bytes;
    else
        writeAll(stderr, bytes);
}

ErrorLineBatch::ErrorLineBatch()
{
    ++t_batchDepth;
}

ErrorLineBatch::~ErrorLineBatch()
{
    // Only the outermost batch writes, and leaves the buffer empty for the next.
    if (--t_batchDepth == 0 && !t_batchedLines.isEmpty())
        writeAll(stderr, std::exchange(t_batchedLines, QByteArray()));
}

void writeOutputText(const QString& text)
{
    writeAll(stdout, text.toUtf8());
}
