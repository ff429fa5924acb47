#include "core/io/Console.h"

#include <cstdio>

namespace {
void writeAll(std::FILE* stream, const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}
} // namespace

void writeErrorLine(const QString& line)
{
    QString flat = line;
    flat.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ').replace(u'\r', u' ');
    writeAll(stderr, flat.trimmed().toUtf8() + '\n');
}

void writeOutputText(const QString& text)
{
    writeAll(stdout, text.toUtf8());
}
