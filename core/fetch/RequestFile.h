#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One tile to fetch. An empty MapType means nothing more is to be done for the job. FailedServers
// holds the identities (ServerEntry::id) of the server entries a transfer of the job failed on.
struct TileJob {
    QString MapType;
    QString Zoom;
    QString TileX;
    QString TileY;
    QList<quint32> failedServers;
    bool InProgress = false;
};

// Name of the request file in the program folder.
inline QString requestFileName()
{
    return QStringLiteral("gettiles");
}

// Largest number of line-feed separated pieces a request file may have.
constexpr int maxRequestPieces = 32767;

// The pieces of a request file's bytes: split at every line feed, a carriage return at the end of a
// piece removed (files with CR LF line ends). A final line feed ends the last line and adds no piece.
QByteArrayList requestPieces(const QByteArray& content);

// Why a request line cannot become a job; empty when the line is fine. A refused line would leave or
// corrupt the tile tree, change what the tile URL asks for, or hide its text in the log (control and
// format characters).
QString requestLineProblem(const QStringList& fields);

// Fields of a non-empty request line: split at every blank.
inline QStringList requestFields(const QString& line)
{
    return line.split(u' ');
}

TileJob jobFromFields(const QStringList& fields);

// Log entry for a refused line; control and format characters in the line are shown as "?".
QString refusedLineLogEntry(const QString& line, const QString& problem);

// One non-empty line of a request file: a job, or the log entry that refuses the line.
struct RequestLine {
    TileJob job;
    QString refusal; // empty for a job
};

// A request file's content read as a list. Each line is UTF-8; a line that is not is refused.
struct RequestList {
    QList<RequestLine> lines; // in file order, at most maxRequestPieces pieces read
    // More than maxRequestPieces pieces: the list fails after its lines; with more than one piece
    // beyond the limit it fails before the first one, and lines stays empty.
    bool tooManyPieces = false;
    bool failsBeforeFirstLine = false;

    int jobCount() const;
};

RequestList readRequestList(const QByteArray& content);

// The request poll's own bookkeeping.
struct RequestPollState {
    int depth = 0;                  // polls running, the nested one of the first list included
    bool nestedPollAllowed = false; // the next poll is that nested one
};
