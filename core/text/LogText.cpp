#include "core/text/LogText.h"

#include <QRegularExpression>
#include <QTime>

#include <algorithm>

namespace {
QString limited(QString text)
{
    if (text.size() > maxLogLength)
        text.truncate(maxLogLength);
    return text;
}
} // namespace

QString prependLogEntry(const QString& log, const QString& entry)
{
    QString text;
    text.reserve(std::min<qsizetype>(entry.size() + 2 + log.size(), maxLogLength + 2));
    text += entry;
    text += QStringLiteral("\r\n");
    // Only the part of the old log that can survive the cut is copied.
    text += QStringView(log).first(std::clamp<qsizetype>(maxLogLength - text.size(), 0, log.size()));
    return limited(std::move(text));
}

QString prependLogEntryWithFinalBreak(const QString& log, const QString& entry)
{
    return limited(entry + QStringLiteral("\r\n") + log + QStringLiteral("\r\n"));
}

QString timeStamped(const QString& text)
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + text;
}

void LogBook::add(const QString& entry)
{
    m_text = prependLogEntry(m_text, entry);
    m_stale = true;
}

void LogBook::addWithFinalBreak(const QString& entry)
{
    m_text = prependLogEntryWithFinalBreak(m_text, entry);
    m_stale = true;
}

bool LogBook::replaceByEdit(const QString& paneText)
{
    m_text = paneText;
    m_text.replace(u'\n', QStringLiteral("\r\n"));
    m_stale = false;
    if (m_text.size() <= maxLogLength)
        return false;
    m_text.truncate(maxLogLength);
    return true;
}

bool LogBook::takeStale()
{
    const bool stale = m_stale;
    m_stale = false;
    return stale;
}

QString oneLineNotice(const QString& text)
{
    QStringList lines;
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("[\r\n]+")))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines << trimmed;
    }
    return lines.join(u' ');
}
