#include "core/tiles/FailedTiles.h"

#include "core/storage/TileTree.h"
#include "core/text/TextTools.h"

#include <QHash>
#include <QUrl>
#include <algorithm>

namespace {

// A zoom, x or y field as the tree names it (no leading zero), below limit.
std::optional<quint32> tileField(QByteArrayView field, quint64 limit)
{
    return treeNumber(std::string_view(field.data(), size_t(field.size())), limit);
}

} // namespace

QList<FailedTile> readFailedTiles(const QByteArray& text, const QString& mapType)
{
    const QByteArray wanted = mapType.toUtf8();
    QList<FailedTile> tiles;
    for (qsizetype begin = 0; begin < text.size();) {
        qsizetype end = text.indexOf('\n', begin);
        if (end < 0)
            end = text.size();
        QByteArrayView line = QByteArrayView(text).sliced(begin, end - begin);
        begin = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        QByteArrayView fields[4];
        qsizetype start = 0;
        bool complete = true;
        for (QByteArrayView& field : fields) {
            const qsizetype blank = line.indexOf(' ', start);
            if (blank < 0) {
                complete = false;
                break;
            }
            field = line.sliced(start, blank - start);
            start = blank + 1;
        }
        if (!complete || fields[0] != wanted)
            continue;
        const std::optional<quint32> zoom = tileField(fields[1], maxTileZoom + 1);
        if (!zoom)
            continue;
        const quint64 side = quint64(1) << *zoom;
        const std::optional<quint32> x = tileField(fields[2], side);
        const std::optional<quint32> y = tileField(fields[3], side);
        if (!x || !y)
            continue;
        tiles.append({TileNumber{int(*zoom), *x, *y}, QString::fromUtf8(line.sliced(start))});
    }
    return tiles;
}

QString shortReason(const QString& reason)
{
    const QString last = reason.section(QStringLiteral("; "), -1).trimmed();
    const qsizetype blank = last.indexOf(u' ');
    if (blank < 0 || !last.left(blank).contains(QStringLiteral("://")))
        return last;
    const QUrl url(last.left(blank));
    if (!url.isValid() || url.host().isEmpty())
        return last;
    const QString host =
        url.port() < 0 ? url.host() : QStringLiteral("%1:%2").arg(url.host()).arg(url.port());
    return QStringLiteral("%1 bei %2").arg(last.mid(blank + 1).trimmed(), host);
}

QList<ReasonCount> countReasons(const QList<QString>& reasons)
{
    QHash<QString, quint64> counts;
    for (const QString& reason : reasons)
        ++counts[shortReason(reason)];
    QList<ReasonCount> result;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        result.append({it.value(), it.key()});
    std::sort(result.begin(), result.end(), [](const ReasonCount& a, const ReasonCount& b) {
        return a.tiles != b.tiles ? a.tiles > b.tiles : a.reason < b.reason;
    });
    return result;
}

QString reasonCountText(const ReasonCount& count)
{
    return QStringLiteral("%1 × %2").arg(germanNumber(count.tiles), count.reason);
}
