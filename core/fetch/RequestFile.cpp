#include "core/fetch/RequestFile.h"

#include <algorithm>

QStringList requestPieces(const QByteArray& content)
{
    QStringList pieces = QString::fromLocal8Bit(content).split(u'\n');
    for (QString& piece : pieces) {
        if (piece.endsWith(u'\r'))
            piece.chop(1);
    }
    return pieces;
}

namespace {
bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}
} // namespace

QString requestLineProblem(const QStringList& fields)
{
    if (fields.size() < 4)
        return QStringLiteral("weniger als vier Felder");
    for (int f = 0; f < 4; ++f) {
        const QString& field = fields.at(f);
        if (field.isEmpty())
            return QStringLiteral("leeres Feld");
        if (field == u"." || field == u"..")
            return QStringLiteral("Feld \"%1\" nicht erlaubt").arg(field);
        for (QChar c : field) {
            if (c == u'/' || c == u'\\')
                return QStringLiteral("Schrägstrich in einem Feld");
            if (isControl(c))
                return QStringLiteral("Steuerzeichen in einem Feld");
            if (f > 0 && (c == u'?' || c == u'#' || c == u'%'))
                return QStringLiteral("Zeichen \"%1\" in Zoom, X oder Y").arg(c);
        }
    }
    return {};
}

TileJob jobFromFields(const QStringList& fields)
{
    TileJob job;
    job.MapType = fields.value(0);
    job.Zoom = fields.value(1);
    job.TileX = fields.value(2);
    job.TileY = fields.value(3);
    return job;
}

QString refusedLineLogEntry(const QString& line, const QString& problem)
{
    QString shown = line;
    for (QChar& c : shown) {
        if (isControl(c))
            c = u'?';
    }
    return QStringLiteral("Ungültige Zeile übersprungen (%1): \"%2\"").arg(problem, shown);
}

RequestList readRequestList(const QByteArray& content)
{
    RequestList list;
    const QStringList pieces = requestPieces(content);
    list.tooManyPieces = pieces.size() > maxRequestPieces;
    list.failsBeforeFirstLine = pieces.size() > maxRequestPieces + 1;
    if (list.failsBeforeFirstLine)
        return list;
    const int usable = std::min<int>(static_cast<int>(pieces.size()), maxRequestPieces);
    for (int p = 0; p < usable; ++p) {
        const QString& piece = pieces.at(p);
        if (piece.isEmpty())
            continue;
        const QStringList fields = requestFields(piece);
        const QString problem = requestLineProblem(fields);
        RequestLine line;
        if (problem.isEmpty())
            line.job = jobFromFields(fields);
        else
            line.refusal = refusedLineLogEntry(piece, problem);
        list.lines.append(std::move(line));
    }
    return list;
}

int RequestList::jobCount() const
{
    return static_cast<int>(
        std::count_if(lines.cbegin(), lines.cend(), [](const RequestLine& line) { return line.refusal.isEmpty(); }));
}
