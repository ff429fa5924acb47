#pragma once

#include <QString>
#include <QStringList>

constexpr int maxLogLength = 30000;

// New log text: the entry, CR LF, the previous text; cut to the first maxLogLength characters, so the
// oldest text at the bottom is lost, possibly in the middle of an entry.
QString prependLogEntry(const QString& log, const QString& entry);

// Same for the one entry that adds a further CR LF at the very bottom of the log.
QString prependLogEntryWithFinalBreak(const QString& log, const QString& entry);

// Current time of day as HH:MM:SS followed by text (which then begins with a blank).
QString timeStamped(const QString& text);

// The log's text, and whether the pane still shows an older one.
class LogBook final {
public:
    // The whole log, newest entry first, CR LF after each entry, at most maxLogLength characters.
    const QString& text() const;
    void add(const QString& entry);
    void addWithFinalBreak(const QString& entry);
    // The user edited the pane: the edit becomes the log (the pane shows LF, the log keeps CR LF), cut
    // to maxLogLength characters as an entry would cut it. True when it was cut.
    bool replaceByEdit(const QString& paneText);
    // True once after every change: the pane has to show the text again.
    bool takeStale();

private:
    // Entries are kept apart until the text is asked for, so an entry costs what it holds, not a copy
    // of the whole log. Oldest first.
    void fold() const;

    mutable QString m_text;
    mutable QStringList m_pending;
    mutable qsizetype m_pendingSize = 0;
    bool m_stale = false;
};

// A box's text as one log entry: its lines trimmed, empty ones left out, joined by blanks.
QString oneLineNotice(const QString& text);
