#pragma once

#include <QString>

constexpr int MaxLogLength = 30000;

// New log text: the entry, CR LF, the previous text; cut to the first MaxLogLength characters, so the
// oldest text at the bottom is lost, possibly in the middle of an entry.
QString PrependLogEntry(const QString& log, const QString& entry);

// Same for the one entry that adds a further CR LF at the very bottom of the log.
QString PrependLogEntryWithFinalBreak(const QString& log, const QString& entry);

// Current time of day as HH:MM:SS followed by text (which then begins with a blank).
QString TimeStamped(const QString& text);
