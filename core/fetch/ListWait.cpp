/*
 * Matches the lists a caller wrote with the program's outcome records, sums their tile counts and
 * words the German messages about them. A list goes in through addWritten; take can then be given
 * each fresh reading of the records, old ones included, because ended lists and counted record
 * numbers are passed over. ProgramPresence separately keeps the time a copy was last seen.
 */
#include "core/fetch/ListWait.h"

#include "core/fetch/RequestFileWatch.h"
#include "core/text/TextTools.h"

void ListWait::addWritten(int list, const QByteArray& content, quint64 lastRecordBefore)
{
    m_lists.append({list, contentDigest(content), lastRecordBefore, false});
}

QList<ListWait::Ended> ListWait::take(const QList<ListOutcome>& records)
{
    QList<Ended> ended;
    for (Written& written : m_lists) {
        if (written.ended)
            continue;
        for (const ListOutcome& record : records) {
            // Lists of equal content share a digest, so a record may end only one: two such lists
            // written after number 5 take records 6 and 7 in turn. A number up to written.after
            // was there before the list.
            if (record.number <= written.after || record.digest != written.digest ||
                m_taken.contains(record.number))
                continue;
            m_taken.insert(record.number);
            written.ended = true;
            m_stored += record.stored;
            m_notStored += record.notStored;
            ended.append({written.list, record.stored, record.notStored});
            break;
        }
    }
    return ended;
}

int ListWait::waitingList() const
{
    for (const Written& written : m_lists)
        if (!written.ended)
            return written.list;
    return 0;
}

void ProgramPresence::note(bool held, qint64 nowMs)
{
    // A look that finds no copy leaves the time alone, so goneFor measures from the last sighting:
    // seen at 1000 with a grace of 5000, it turns true at 6001.
    if (held)
        m_lastSeenMs = std::max(m_lastSeenMs, nowMs);
}

QString listEndedLine(const ListWait::Ended& ended)
{
    return QStringLiteral("Orvanto hat Liste %1 abgearbeitet: %2 von %3 Kacheln gespeichert, %4 nicht "
                          "gespeichert.")
        .arg(QString::number(ended.list), germanNumber(ended.stored),
             germanNumber(ended.stored + ended.notStored), germanNumber(ended.notStored));
}

QString waitOutcomeLine(quint64 stored, quint64 notStored)
{
    QString line = QStringLiteral("Ergebnis: %1 von %2 Kacheln gespeichert")
                       .arg(germanNumber(stored), germanNumber(stored + notStored));
    // 3 stored and 1 not stored read "3 von 4 Kacheln gespeichert, 1 nicht gespeichert."
    if (notStored > 0)
        line += QStringLiteral(", %1 nicht gespeichert").arg(germanNumber(notStored));
    return line + u'.';
}

QString noProgramLine(const QString& programDir, int waitingList, bool requestFileThere)
{
    if (requestFileThere)
        return QStringLiteral("Orvanto läuft nicht im Programmordner %1; die Anfrageliste dort ist nicht "
                              "abgearbeitet und bleibt liegen, bis es dort gestartet wird. Warten ohne "
                              "Ergebnis beendet.")
            .arg(programDir);
    return QStringLiteral("Orvanto läuft nicht mehr im Programmordner %1 und hat kein Ergebnis für Liste %2 "
                          "hinterlassen. Warten ohne Ergebnis beendet.")
        .arg(programDir)
        .arg(waitingList);
}
