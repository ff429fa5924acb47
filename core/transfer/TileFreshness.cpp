/*
 * Turns a stored tile file's modification time into seconds since the epoch, and such seconds into
 * HTTP date text and back. StoredTileTimes remembers for each folder what its first failed file
 * lookup found, so a missing folder costs one file lookup and one folder lookup, however many of
 * its tiles are asked about. Date reading tries a fixed layout first and hands whatever that
 * refuses to curl_getdate.
 */
#include "core/transfer/TileFreshness.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <curl/curl.h>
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
    // Holds until clear(), even if the folder has been made and filled since.
    if (m_foldersMissing.contains(folder))
        return std::nullopt;
    if (const std::optional<qint64> time = storedTileTime(file))
        return time;
    // The folder is examined only after a file in it was not found, and then once.
    if (!m_foldersSeen.contains(folder)) {
        struct stat info {};
        // Only an answer that the path does not exist marks the folder missing. After another
        // failure, such as a denied permission, its files are still looked up one by one.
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
    // tm_year counts from 1900, so these bounds admit the years 1 to 9999.
    if (!::gmtime_r(&seconds, &utc) || utc.tm_year < 1 - 1900 || utc.tm_year > 9999 - 1900)
        return {}; // no four-digit year
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday],
                                utc.tm_mday, months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                                utc.tm_sec);
    return QByteArray(text, n);
}

namespace {

int twoDigits(const char* at)
{
    return at[0] >= '0' && at[0] <= '9' && at[1] >= '0' && at[1] <= '9' ? (at[0] - '0') * 10 + (at[1] - '0') : -1;
}

int nameIndex(const char* at, const char* const names[], int count)
{
    for (int k = 0; k < count; ++k) {
        if (std::memcmp(at, names[k], 3) == 0)
            return k;
    }
    return -1;
}

// "Sun, 06 Nov 1994 08:49:37 GMT", as servers send it; nullopt for anything else. The days since
// the epoch are counted as libcurl counts them, so both give the same time for every such text.
std::optional<qint64> parseFixedHttpDate(const char* text)
{
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static constexpr int daysBeforeMonth[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // The length is tested first, which keeps every fixed offset used below inside the text.
    if (std::strlen(text) != 29 || std::memcmp(text + 3, ", ", 2) != 0 || text[7] != ' ' || text[11] != ' ' ||
        text[16] != ' ' || text[19] != ':' || text[22] != ':' || std::memcmp(text + 25, " GMT", 4) != 0)
        return std::nullopt;
    const int day = twoDigits(text + 5);
    const int month = nameIndex(text + 8, months, 12);
    const int century = twoDigits(text + 12);
    const int yearOfCentury = twoDigits(text + 14);
    const int hour = twoDigits(text + 17);
    const int minute = twoDigits(text + 20);
    const int second = twoDigits(text + 23);
    const qint64 year = century * 100 + yearOfCentury;
    // Second 60 or a year before 1970 is refused here, which leaves the text to curl_getdate.
    if (nameIndex(text, days, 7) < 0 || day < 1 || day > 31 || month < 0 || century < 0 || yearOfCentury < 0 ||
        year < 1970 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    // In January and February the year's own leap day is still to come, so leap years are counted
    // only up to the year before.
    const qint64 leapYears = year - (month <= 1 ? 1 : 0);
    const qint64 leapDays = leapYears / 4 - leapYears / 100 + leapYears / 400 - (1969 / 4 - 1969 / 100 + 1969 / 400);
    // For 06 Nov 1994: 24 * 365 + 6 leap days + 304 + 6 - 1 = 9075 days.
    const qint64 daysSinceEpoch = (year - 1970) * 365 + leapDays + daysBeforeMonth[month] + day - 1;
    return ((daysSinceEpoch * 24 + hour) * 60 + minute) * 60 + second;
}

} // namespace

std::optional<qint64> parseHttpDate(const char* text)
{
    if (const std::optional<qint64> fixed = parseFixedHttpDate(text))
        return fixed;
    const time_t time = curl_getdate(text, nullptr);
    // curl_getdate reports an unreadable date as -1.
    return time == -1 ? std::nullopt : std::optional<qint64>(time);
}
