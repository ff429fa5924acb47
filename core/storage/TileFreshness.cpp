#include "core/storage/TileFreshness.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <curl/curl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

std::optional<qint64> storedTileTime(const QString& file)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(file).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return qint64(info.st_mtim.tv_sec);
}

namespace {

constexpr const char* freshUntilAttribute = "user.orvanto.fresh-until";
constexpr const char* etagAttribute = "user.orvanto.etag";
constexpr qsizetype maxEtagSize = 1024;
// A lifetime of more than 68 years is read as this, as HTTP caches do.
constexpr qint64 longestLifetime = 2147483648;

// A value of decimal digits only; longer ones than a lifetime has are capped. nullopt for anything else.
std::optional<qint64> deltaSeconds(QByteArrayView text)
{
    text = text.trimmed();
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.sliced(1, text.size() - 2);
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    if (text.size() > 10)
        return longestLifetime;
    return std::min(text.toLongLong(), longestLifetime);
}

std::optional<qint64> freshUntilOf(QByteArrayView text)
{
    if (text.size() > 19 || text.isEmpty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return text.toLongLong();
}

// The attribute's value, up to capacity bytes; nullopt without one that fits.
std::optional<QByteArray> attributeOf(const QByteArray& path, const char* name, qsizetype capacity)
{
    QByteArray value(capacity, Qt::Uninitialized);
    const ssize_t n = ::lgetxattr(path.constData(), name, value.data(), size_t(value.size()));
    if (n < 0)
        return std::nullopt;
    value.truncate(qsizetype(n));
    return value;
}

} // namespace

TileValidity answerValidity(const char* cacheControl, const char* expires, const char* date, const char* age,
                            const char* etag, qint64 now)
{
    bool noStore = false;
    bool stale = false; // asked each time
    std::optional<qint64> maxAge;
    if (cacheControl) {
        for (const QByteArray& each : QByteArray(cacheControl).split(',')) {
            const QByteArrayView directive = QByteArrayView(each).trimmed();
            const qsizetype equals = directive.indexOf('=');
            const QByteArray name =
                directive.first(equals < 0 ? directive.size() : equals).trimmed().toByteArray().toLower();
            if (name == "no-store") {
                noStore = stale = true;
            } else if (name == "no-cache") {
                stale = true;
            } else if (name == "max-age") {
                const std::optional<qint64> seconds =
                    equals < 0 ? std::nullopt : deltaSeconds(directive.sliced(equals + 1));
                if (!seconds || (maxAge && *maxAge != *seconds))
                    stale = true; // unreadable or contradicting
                maxAge = seconds;
            }
        }
    }
    std::optional<qint64> lifetime = maxAge;
    if (!maxAge && expires) {
        const std::optional<qint64> until = parseHttpDate(expires);
        const std::optional<qint64> sent = date ? parseHttpDate(date) : std::nullopt;
        if (until)
            lifetime = *until - (sent ? *sent : now);
    }
    TileValidity validity;
    if (lifetime && !stale) {
        const qint64 aged = age ? deltaSeconds(age).value_or(0) : 0;
        if (*lifetime - aged > 0)
            validity.freshUntil = now + *lifetime - aged;
    }
    if (etag && !noStore && safeEtag(etag))
        validity.etag = QByteArray(etag);
    return validity;
}

bool safeEtag(QByteArrayView etag)
{
    return !etag.isEmpty() && etag.size() <= maxEtagSize &&
           std::none_of(etag.begin(), etag.end(), [](char c) { return uchar(c) < 0x20 || uchar(c) == 0x7f; });
}

void keepValidity(int fd, const TileValidity& validity)
{
    // A failure of either (no extended attributes, no room for them) leaves the tile as one without.
    if (validity.freshUntil) {
        const QByteArray until = QByteArray::number(*validity.freshUntil);
        ::fsetxattr(fd, freshUntilAttribute, until.constData(), size_t(until.size()), 0);
    }
    if (safeEtag(validity.etag))
        ::fsetxattr(fd, etagAttribute, validity.etag.constData(), size_t(validity.etag.size()), 0);
}

void updateValidity(const QString& file, const TileValidity& validity)
{
    // Attributes that stay as they are are not written: the file keeps its change time.
    const TileValidity kept = keptValidity(file);
    const QByteArray path = QFile::encodeName(file);
    if (validity.freshUntil != kept.freshUntil) {
        if (validity.freshUntil) {
            const QByteArray until = QByteArray::number(*validity.freshUntil);
            ::lsetxattr(path.constData(), freshUntilAttribute, until.constData(), size_t(until.size()), 0);
        } else {
            ::lremovexattr(path.constData(), freshUntilAttribute);
        }
    }
    if (safeEtag(validity.etag) && validity.etag != kept.etag)
        ::lsetxattr(path.constData(), etagAttribute, validity.etag.constData(), size_t(validity.etag.size()),
                    0);
}

namespace {

QByteArray keptEtag(const QByteArray& path)
{
    const std::optional<QByteArray> etag = attributeOf(path, etagAttribute, maxEtagSize);
    return etag && safeEtag(*etag) ? *etag : QByteArray();
}

} // namespace

TileValidity keptValidity(const QString& file)
{
    const QByteArray path = QFile::encodeName(file);
    TileValidity validity;
    if (const std::optional<QByteArray> until = attributeOf(path, freshUntilAttribute, 24))
        validity.freshUntil = freshUntilOf(*until);
    validity.etag = keptEtag(path);
    return validity;
}

std::optional<qint64> StoredTileTimes::timeOf(const QString& folder, const QString& file)
{
    if (m_foldersMissing.contains(folder))
        return std::nullopt;
    if (const std::optional<qint64> time = storedTileTime(file))
        return time;
    folderMissing(folder);
    return std::nullopt;
}

TileCondition StoredTileTimes::conditionOf(const QString& folder, const QString& file)
{
    TileCondition condition;
    condition.modifiedSince = timeOf(folder, file);
    if (condition.modifiedSince) // only its ETag counts: a fresh tile was not asked for at all
        condition.etag = keptEtag(QFile::encodeName(file));
    return condition;
}

bool StoredTileTimes::isFresh(const QString& folder, const QString& file, qint64 now)
{
    if (m_foldersMissing.contains(folder))
        return false;
    const QByteArray path = QFile::encodeName(file);
    char text[24];
    const ssize_t n = ::lgetxattr(path.constData(), freshUntilAttribute, text, sizeof text);
    if (n < 0) {
        if (errno == ENOENT)
            folderMissing(folder);
        return false;
    }
    const std::optional<qint64> until = freshUntilOf(QByteArrayView(text, qsizetype(n)));
    return until && *until > now && storedTileTime(file);
}

// Whether folder was missing when first asked about; looked up once.
bool StoredTileTimes::folderMissing(const QString& folder)
{
    if (m_foldersMissing.contains(folder))
        return true;
    if (!m_foldersSeen.contains(folder)) {
        struct stat info {};
        if (::stat(QFile::encodeName(folder).constData(), &info) != 0 &&
            (errno == ENOENT || errno == ENOTDIR)) {
            m_foldersMissing.insert(folder);
            return true;
        }
        m_foldersSeen.insert(folder);
    }
    return false;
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

namespace {

int twoDigits(const char* at)
{
    return at[0] >= '0' && at[0] <= '9' && at[1] >= '0' && at[1] <= '9' ? (at[0] - '0') * 10 + (at[1] - '0')
                                                                        : -1;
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
    if (nameIndex(text, days, 7) < 0 || day < 1 || day > 31 || month < 0 || century < 0 ||
        yearOfCentury < 0 || year < 1970 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59)
        return std::nullopt;
    const qint64 leapYears = year - (month <= 1 ? 1 : 0);
    const qint64 leapDays =
        leapYears / 4 - leapYears / 100 + leapYears / 400 - (1969 / 4 - 1969 / 100 + 1969 / 400);
    const qint64 daysSinceEpoch = (year - 1970) * 365 + leapDays + daysBeforeMonth[month] + day - 1;
    return ((daysSinceEpoch * 24 + hour) * 60 + minute) * 60 + second;
}

} // namespace

std::optional<qint64> parseHttpDate(const char* text)
{
    if (const std::optional<qint64> fixed = parseFixedHttpDate(text))
        return fixed;
    const time_t time = curl_getdate(text, nullptr);
    return time == -1 ? std::nullopt : std::optional<qint64>(time);
}

std::optional<qint64> retryAfterSeconds(const char* value, qint64 now)
{
    if (!value)
        return std::nullopt;
    if (const std::optional<qint64> seconds = deltaSeconds(QByteArrayView(value)))
        return seconds;
    const std::optional<qint64> at = parseHttpDate(QByteArray(value).trimmed().constData());
    return at ? std::optional<qint64>(std::max<qint64>(0, *at - now)) : std::nullopt;
}

std::optional<qint64> lastModifiedAsStored(std::optional<qint64> lastModified, qint64 answeredAt)
{
    if (lastModified && *lastModified > answeredAt)
        return answeredAt;
    return lastModified;
}
