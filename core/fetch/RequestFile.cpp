#include "core/fetch/RequestFile.h"

QStringList RequestPieces(const QByteArray& content)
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

QString RequestLineProblem(const QStringList& fields)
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

TileJob JobFromFields(const QStringList& fields)
{
    TileJob job;
    job.MapType = fields.value(0);
    job.Zoom = fields.value(1);
    job.TileX = fields.value(2);
    job.TileY = fields.value(3);
    return job;
}

QString RefusedLineLogEntry(const QString& line, const QString& problem)
{
    QString shown = line;
    for (QChar& c : shown) {
        if (isControl(c))
            c = u'?';
    }
    return QStringLiteral("Ungültige Zeile übersprungen (%1): \"%2\"").arg(problem, shown);
}
