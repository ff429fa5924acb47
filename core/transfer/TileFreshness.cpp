#include "core/transfer/TileFreshness.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>

std::optional<qint64> storedTileTime(const QString& file)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(file).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return qint64(info.st_mtim.tv_sec);
}

std::optional<qint64> StoredTileTimes::timeOf(const QString& folder, const QString& file)
{
    if (m_foldersMissing.contains(folder))
        return std::nullopt;
    if (const std::optional<qint64> time = storedTileTime(file))
        return time;
    if (!m_foldersSeen.contains(folder)) {
        struct stat info {};
        if (::stat(QFile::encodeName(folder).constData(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
            m_foldersMissing.insert(folder);
        else
            m_foldersSeen.insert(folder);
    }
    return std::nullopt;
}

void StoredTileTimes::clear()
{
    m_foldersSeen.clear();
    m_foldersMissing.clear();
}

bool asksConditionally(const QString& url)
{
    return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QByteArray httpDate(qint64 secondsSinceEpoch)
{
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t seconds = time_t(secondsSinceEpoch);
    tm utc{};
    if (!::gmtime_r(&seconds, &utc) || utc.tm_year < 1 - 1900 || utc.tm_year > 9999 - 1900)
        return {}; // no four-digit year
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday],
                                utc.tm_mday, months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                                utc.tm_sec);
    return QByteArray(text, n);
}
