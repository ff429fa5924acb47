#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The outcomes of the last lists the program ended, kept in the program folder for the callers that
// wrote them (orvanto-request --wait). One line per list, oldest first, the newest keptListOutcomes:
//   <number> <SHA-256 of the list file's content, 64 hex digits> <lines stored> <lines not stored>
// Numbers grow by one per list ended, across runs of the program.
struct ListOutcome {
    quint64 number = 0;
    QByteArray digest; // SHA-256 of the list as it was read, 32 bytes
    quint64 stored = 0;
    quint64 notStored = 0; // given up, refused or discarded

    bool operator==(const ListOutcome& other) const = default;
};

inline QString listOutcomesFileName()
{
    return QStringLiteral("gettiles.done");
}

constexpr int keptListOutcomes = 16;

// The records of the text; lines that are no record are passed over.
QList<ListOutcome> parseListOutcomes(const QByteArray& text);
QByteArray listOutcomesText(const QList<ListOutcome>& outcomes);

// The records of programDir's file (ending with "/"); none when there is no readable file.
QList<ListOutcome> readListOutcomes(const QString& programDir);
// The highest number recorded there, 0 when none.
quint64 lastListOutcomeNumber(const QString& programDir);

// Adds the outcome of the list read with this digest to programDir's file in one step (a temporary
// file, then a rename), numbered after the last one, the oldest records beyond keptListOutcomes
// dropped. Throws RuntimeError when it cannot write.
void recordListOutcome(const QString& programDir, const QByteArray& digest, quint64 stored,
                       quint64 notStored);
