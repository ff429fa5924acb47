/*
 * Builds a log text with the newest entry on top and cuts it at maxLogLength, so the oldest text
 * is lost first. LogBook collects entries in a pending list and merges them into its text only
 * when the text is read, the list outgrows the limit or an entry with a final break arrives.
 */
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

// In a full log the final break is the first thing cut.
QString prependLogEntryWithFinalBreak(const QString& log, const QString& entry)
{
    return limited(entry + QStringLiteral("\r\n") + log + QStringLiteral("\r\n"));
}

QString timeStamped(const QString& text)
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + text;
}

// The returned reference shows later changes too; copy the text to keep it.
const QString& LogBook::text() const
{
    fold();
    return m_text;
}

void LogBook::fold() const
{
    if (m_pending.isEmpty())
        return;
    QString text;
    text.reserve(std::min<qsizetype>(m_pendingSize + m_text.size(), maxLogLength + 2));
    // Walks from the newest entry back: A then B added over "old" give B, A, old.
    for (qsizetype k = m_pending.size() - 1; k >= 0 && text.size() < maxLogLength; --k) {
        text += m_pending.at(k);
        text += QStringLiteral("\r\n");
    }
    // Only the part of the old log that can survive the cut is copied.
    text += QStringView(m_text).first(std::clamp<qsizetype>(maxLogLength - text.size(), 0, m_text.size()));
    m_text = limited(std::move(text));
    m_pending.clear();
    m_pendingSize = 0;
}

void LogBook::add(const QString& entry)
{
    m_pending.append(entry);
    m_pendingSize += entry.size() + 2;
    // Entries that fill the log on their own push every older one out: folded now, memory stays bounded.
    if (m_pendingSize > maxLogLength)
        fold();
    m_stale = true;
}

void LogBook::addWithFinalBreak(const QString& entry)
{
    // Older pending entries must be merged first, or a later fold would put them above this one.
    fold();
    m_text = prependLogEntryWithFinalBreak(m_text, entry);
    m_stale = true;
}

bool LogBook::replaceByEdit(const QString& paneText)
{
    // Entries still pending are dropped; otherwise the next fold would put them on top of the
    // edited text.
    m_pending.clear();
    m_pendingSize = 0;
    m_text = paneText;
    m_text.replace(u'\n', QStringLiteral("\r\n"));
    m_stale = false;
    // Measured after the replacement, since each line feed has grown to two characters.
    if (m_text.size() <= maxLogLength)
        return false;
    m_text.truncate(maxLogLength);
    return true;
}

bool LogBook::takeStale()
{
    // Reading clears the flag, so several additions are reported once.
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
