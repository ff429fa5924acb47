/*
 * Parses, writes and updates the small text journal of ended lists. An update reads the whole
 * file, adds one record and replaces the file, so lines that did not parse vanish with the next
 * write. A missing or unreadable file counts as no records, after which numbering starts at 1.
 */
#include "core/fetch/ListOutcomes.h"

#include "core/io/RegularFile.h"
#include "core/io/WholeFile.h"

#include <QFile>

#include <algorithm>

namespace {

constexpr qint64 outcomesSizeLimit = 64 * 1024;

bool isDecimal(const QByteArray& field)
{
    // Nineteen digits at most, since 9999999999999999999 still fits a quint64 while some 20-digit
    // numbers do not; toULongLong below therefore cannot overflow.
    return !field.isEmpty() && field.size() <= 19 &&
           std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

QList<ListOutcome> parseListOutcomes(const QByteArray& text)
{
    QList<ListOutcome> outcomes;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() != 4 || !isDecimal(fields[0]) || !isDecimal(fields[2]) || !isDecimal(fields[3]))
            continue;
        const QByteArray digest = QByteArray::fromHex(fields[1]);
        // fromHex skips characters that are no hex digits: 63 digits and one stray character still
        // decode to 32 bytes, and only the comparison with the re-encoded text catches that.
        if (fields[1].size() != 64 || digest.size() != 32 || digest.toHex() != fields[1].toLower())
            continue;
        outcomes.append({fields[0].toULongLong(), digest, fields[2].toULongLong(), fields[3].toULongLong()});
    }
    return outcomes;
}

QByteArray listOutcomesText(const QList<ListOutcome>& outcomes)
{
    QByteArray text;
    for (const ListOutcome& outcome : outcomes)
        text += QByteArray::number(outcome.number) + ' ' + outcome.digest.toHex() + ' ' +
                QByteArray::number(outcome.stored) + ' ' + QByteArray::number(outcome.notStored) + '\n';
    return text;
}

QList<ListOutcome> readListOutcomes(const QString& programDir)
{
    QFile file(programDir + listOutcomesFileName());
    const int fd = openRegularForReading(file.fileName());
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return {};
    return parseListOutcomes(file.read(outcomesSizeLimit));
}

quint64 lastListOutcomeNumber(const QString& programDir)
{
    quint64 last = 0;
    for (const ListOutcome& outcome : readListOutcomes(programDir))
        last = std::max(last, outcome.number);
    return last;
}

void recordListOutcome(const QString& programDir, const QByteArray& digest, quint64 stored, quint64 notStored)
{
    QList<ListOutcome> outcomes = readListOutcomes(programDir);
    quint64 last = 0;
    for (const ListOutcome& outcome : outcomes)
        last = std::max(last, outcome.number);
    outcomes.append({last + 1, digest, stored, notStored});
    // Trimmed after the append, so the new record stays: of 17 records the first one goes.
    if (outcomes.size() > keptListOutcomes)
        outcomes.remove(0, outcomes.size() - keptListOutcomes);
    writeFileWhole(programDir + listOutcomesFileName(), listOutcomesText(outcomes), Durability::Relaxed);
}
