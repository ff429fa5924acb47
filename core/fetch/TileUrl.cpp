#include "core/fetch/TileUrl.h"

#include "core/errors/RuntimeError.h"
#include "core/servers/ServerUrl.h"

#include <QUrl>

#include <algorithm>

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

// The zoom, then each of the fields as a column or row of that zoom; throws RuntimeError naming the
// placeholder when one is no decimal number (TypeMismatch) or lies outside zoom 0..30 (Overflow).
QList<qint64> tileNumbers(const QString& placeholder, const QString& zoomText, const QStringList& fields)
{
    QList<qint64> numbers{decimalNumber(zoomText)};
    for (const QString& field : fields)
        numbers.append(decimalNumber(field));
    const QString detail = placeholder + QStringLiteral(": ") + zoomText + u' ' + fields.join(u' ');
    if (std::any_of(numbers.begin(), numbers.end(), [](qint64 n) { return n < 0; }))
        throw RuntimeError(RuntimeError::TypeMismatch, detail);
    const qint64 zoom = numbers.first();
    if (zoom > maxZoom || std::any_of(numbers.begin() + 1, numbers.end(),
                                      [zoom](qint64 n) { return n >= (qint64(1) << zoom); }))
        throw RuntimeError(RuntimeError::Overflow, detail);
    return numbers;
}

QString tmsRow(const TileJob& job)
{
    const QList<qint64> numbers = tileNumbers(QStringLiteral("{-y}"), job.Zoom, {job.TileY});
    return QString::number((qint64(1) << numbers.at(0)) - 1 - numbers.at(1));
}

// One digit per level from the top down: the column's bit + 2 x the row's bit.
QString quadkey(const TileJob& job)
{
    const QList<qint64> numbers = tileNumbers(QStringLiteral("{q}"), job.Zoom, {job.TileX, job.TileY});
    QString key;
    for (qint64 level = numbers.at(0); level > 0; --level) {
        const int digit =
            int((numbers.at(1) >> (level - 1)) & 1) + 2 * int((numbers.at(2) >> (level - 1)) & 1);
        key += QChar(u'0' + digit);
    }
    return key;
}

QString subdomain(QStringView name, quint64 turn)
{
    const QStringList values = subdomainValues(name);
    return values.at(qsizetype(turn % quint64(values.size())));
}

QString encoded(const QString& field)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(field));
}

// One pass from left to right, so a replaced field is never read as a placeholder. The URL holds
// known placeholders only.
QString filledTemplate(const QString& url, const TileJob& job, quint64 turn)
{
    QString result;
    qsizetype from = 0;
    for (qsizetype open = url.indexOf(u'{'); open >= 0; open = url.indexOf(u'{', from)) {
        const qsizetype close = url.indexOf(u'}', open);
        const QStringView name = QStringView(url).mid(open + 1, close - open - 1);
        result += QStringView(url).mid(from, open - from);
        if (name == u"z")
            result += encoded(job.Zoom);
        else if (name == u"x")
            result += encoded(job.TileX);
        else if (name == u"y")
            result += encoded(job.TileY);
        else if (name == u"-y")
            result += tmsRow(job);
        else if (name == u"q")
            result += quadkey(job);
        else
            result += subdomain(name, turn);
        from = close + 1;
    }
    return result + url.mid(from);
}

} // namespace

QString tileUrl(const QString& baseUrl, const TileJob& job, quint64 turn)
{
    const UrlTemplateForm form = checkUrlTemplate(baseUrl).form;
    if (form == UrlTemplateForm::Template)
        return filledTemplate(baseUrl, job, turn);
    QString url = form == UrlTemplateForm::Base ? filledTemplate(baseUrl, job, turn) : baseUrl;
    if (!url.endsWith(u'/'))
        url += u'/';
    return url + job.Zoom + u'/' + job.TileX + u'/' + job.TileY + QStringLiteral(".png");
}
