#pragma once

#include <QByteArray>
#include <QExplicitlySharedDataPointer>
#include <QHash>
#include <QList>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <algorithm>

// A field of a tile job: a text that never changes once made, shared by every job that holds the
// same text, one pointer wide (a list of a million tiles holds four of them per tile).
class TileText final {
public:
    TileText() = default;
    TileText(const QString& text) // NOLINT: stands for the text
    {
        if (!text.isEmpty())
            m_node = new Node{{}, text};
    }

    const QString& text() const { return m_node ? m_node->text : empty(); }
    operator const QString&() const { return text(); } // NOLINT: read as the text it holds
    bool isEmpty() const { return !m_node; }
    void clear() { m_node.reset(); }
    QByteArray toUtf8() const { return text().toUtf8(); }

    friend bool operator==(const TileText& a, const TileText& b)
    {
        return a.m_node == b.m_node || a.text() == b.text();
    }
    friend bool operator==(const TileText& a, const QString& b) { return a.text() == b; }
    friend bool operator==(const QString& a, const TileText& b) { return a == b.text(); }
    friend bool operator!=(const TileText& a, const TileText& b) { return !(a == b); }
    friend bool operator!=(const TileText& a, const QString& b) { return !(a == b); }
    friend bool operator!=(const QString& a, const TileText& b) { return !(a == b); }

private:
    struct Node : QSharedData {
        QString text;
    };
    static const QString& empty()
    {
        static const QString none;
        return none;
    }

    QExplicitlySharedDataPointer<Node> m_node;
};

// The server entries (ServerEntry::id) a job's transfers failed on: most jobs have none, so the list
// is one pointer wide until its first entry.
class FailedServers final {
public:
    bool isEmpty() const { return !m_ids || m_ids->list.isEmpty(); }
    qsizetype size() const { return m_ids ? m_ids->list.size() : 0; }
    bool contains(quint32 id) const
    {
        return m_ids && std::find(m_ids->list.cbegin(), m_ids->list.cend(), id) != m_ids->list.cend();
    }
    void append(quint32 id)
    {
        if (!m_ids)
            m_ids = new Ids;
        m_ids->list.append(id);
    }
    FailedServers& operator<<(quint32 id)
    {
        append(id);
        return *this;
    }
    QList<quint32> toList() const
    {
        return m_ids ? QList<quint32>(m_ids->list.cbegin(), m_ids->list.cend()) : QList<quint32>();
    }

    friend bool operator==(const FailedServers& a, const FailedServers& b)
    {
        return a.toList() == b.toList();
    }
    friend bool operator==(const FailedServers& a, const QList<quint32>& b) { return a.toList() == b; }

private:
    struct Ids : QSharedData {
        QVarLengthArray<quint32, 3> list; // a map type's few servers without a second allocation
    };
    QSharedDataPointer<Ids> m_ids;
};

// One tile to fetch. An empty MapType means nothing more is to be done for the job. FailedServers
// holds the identities (ServerEntry::id) of the server entries a transfer of the job failed on.
struct TileJob {
    TileText MapType;
    TileText Zoom;
    TileText TileX;
    TileText TileY;
    FailedServers failedServers;
    bool InProgress = false;
};

// TargetDir + map type / zoom / x / (ends in "/").
QString TileDir(const QString& targetDir, const TileJob& job);
// The tile's file: TileDir + y.png.
QString TileFile(const QString& targetDir, const TileJob& job);

// Name of the request file in the program folder.
inline QString requestFileName()
{
    return QStringLiteral("gettiles");
}

// Lines of the lists the companion tools write at once; the program reads any number of lines, up to
// the size limit of the file.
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
// The line as that entry shows it.
QString shownRequestLine(const QString& line);

// One non-empty line of a request file: a job, or the log entry that refuses the line.
struct RequestLine {
    int line = 0; // 1-based number of the line in the file
    TileJob job;
    QString refusal;  // empty for a job
    QString problem;  // why it was refused
    QByteArray bytes; // a refused line's bytes, as the caller wrote them
};

// Reads a request file's content line by line, without a copy of the whole list: each field text
// that occurs again shares one string, so a long list of tiles costs little more than its jobs.
class RequestReader final {
public:
    explicit RequestReader(const QByteArray& content);

    // The next non-empty line, false at the end.
    bool next(RequestLine& line);
    // Line feeds in the content: no more lines than this plus one follow.
    qsizetype lineCountBound() const { return m_lineFeeds + 1; }

private:
    TileText shared(const QString& text);

    const QByteArray& m_content;
    qsizetype m_position = 0;
    int m_line = 0;
    qsizetype m_lineFeeds = 0;
    QHash<QString, TileText> m_texts;
};

// How many lines of a request file's content become jobs, and how many are refused.
struct RequestCounts {
    int jobs = 0;
    int refused = 0;
};
RequestCounts countRequestLines(const QByteArray& content);

// A request file's content read as a list. Each line is UTF-8; a line that is not is refused.
struct RequestList {
    QList<RequestLine> lines; // in file order

    int jobCount() const;
};

RequestList readRequestList(const QByteArray& content);

// The request poll's own bookkeeping.
struct RequestPollState {
    int depth = 0;                  // polls running, the nested one of the first list included
    bool nestedPollAllowed = false; // the next poll is that nested one
    bool takeUpNow = false;         // the next poll reads a waiting file without its quiet time
};
