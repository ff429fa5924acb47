/*
 * Builds the URL of one tile from a server's URL and the text fields of a job. A template has its
 * placeholders filled; any other URL gets the tile path appended. Only {-y} reads the fields as
 * numbers, so the other placeholders pass on whatever text the job holds.
 */
#include "core/fetch/TileUrl.h"

#include "core/servers/ServerUrl.h"
#include "core/text/RuntimeError.h"

#include <QUrl>

namespace {

constexpr int maxZoom = 30;

// A number of decimal digits only, capped beyond any zoom's rows; -1 for anything else.
qint64 decimalNumber(const QString& text)
{
    // Far above the 2^30 rows of the highest zoom, yet small enough that value * 10 + 9 stays
    // within 64 bits, however many digits follow.
    constexpr qint64 cap = qint64(1) << 40;
    if (text.isEmpty())
        return -1;
    qint64 value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return -1;
        value = qMin(cap, value * 10 + (c.unicode() - '0'));
    }
    return value;
}

QString tmsRow(const TileJob& job)
{
    const qint64 zoom = decimalNumber(job.Zoom);
    const qint64 row = decimalNumber(job.TileY);
    const QString detail = QStringLiteral("{-y}: ") + job.Zoom + u' ' + job.TileY;
    if (zoom < 0 || row < 0)
        throw RuntimeError(RuntimeError::TypeMismatch, detail);
    // The zoom is tested first, so the shift is never wider than 30 bits.
    if (zoom > maxZoom || row >= (qint64(1) << zoom))
        throw RuntimeError(RuntimeError::Overflow, detail);
    // Counts the row from the opposite edge: zoom 3 has 8 rows, so row 2 becomes 8 - 1 - 2 = 5.
    return QString::number((qint64(1) << zoom) - 1 - row);
}

QString encoded(const QString& field)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(field));
}

// One pass from left to right, so a replaced field is never read as a placeholder.
QString filledTemplate(const QString& url, const TileJob& job)
{
    QString result;
    qsizetype from = 0;
    for (qsizetype open = url.indexOf(u'{'); open >= 0; open = url.indexOf(u'{', from)) {
        // Needs a closing brace after each opening one: with close at -1, from would return to 0
        // and the loop would not end.
        const qsizetype close = url.indexOf(u'}', open);
        const QStringView name = QStringView(url).mid(open + 1, close - open - 1);
        result += QStringView(url).mid(from, open - from);
        if (name == u"z")
            result += encoded(job.Zoom);
        else if (name == u"x")
            result += encoded(job.TileX);
        else if (name == u"y")
            result += encoded(job.TileY);
        else // {-y}: a template holds no other placeholder
            result += tmsRow(job);
        from = close + 1;
    }
    return result + url.mid(from);
}

} // namespace

QString tileUrl(const QString& baseUrl, const TileJob& job)
{
    if (checkUrlTemplate(baseUrl).form == UrlTemplateForm::Template)
        return filledTemplate(baseUrl, job);
    QString url = baseUrl;
    if (!url.endsWith(u'/'))
        url += u'/';
    return url + job.Zoom + u'/' + job.TileX + u'/' + job.TileY + QStringLiteral(".png");
}
