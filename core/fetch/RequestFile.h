#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One tile to fetch. An empty MapType means nothing more is to be done for the job.
struct TileJob {
    QString MapType;
    QString Zoom;
    QString TileX;
    QString TileY;
    QList<qint16> FailedSlots;
    bool InProgress = false;
};

// Largest number of line-feed separated pieces a request file may have.
constexpr int MaxRequestPieces = 32767;

// The pieces of a request file's text: split at every line feed, a carriage return at the end of a
// piece removed (files with CR LF line ends).
QStringList RequestPieces(const QByteArray& content);

// Why a request line cannot become a job; empty when the line is fine. A refused line would leave or
// corrupt the tile tree or change what the tile URL asks for.
QString RequestLineProblem(const QStringList& fields);

// Fields of a non-empty request line: split at every blank.
inline QStringList RequestFields(const QString& line)
{
    return line.split(u' ');
}

TileJob JobFromFields(const QStringList& fields);

// Log entry for a refused line; control characters in the line are shown as "?".
QString RefusedLineLogEntry(const QString& line, const QString& problem);
