/*
 * Keeps one table of the whole-number settings with their limits, plus one text key, and answers
 * questions about names and values from it. A name in any case goes through canonicalName first,
 * because valueRefusal compares keys exactly. changedKeys reads both texts through the profile
 * engine, so it sees the values a read would give.
 */
#include "core/config/SettingKeys.h"

#include "core/config/ProfileEngine.h"
#include "core/config/RetrySetting.h"

#include <algorithm>

namespace SettingKeys {
namespace {

struct Range {
    const char16_t* name;
    int lowest;
    int highest;
};

// Whole-number keys; Kontakt is text.
constexpr Range ranges[] = {
    {u"STime", 1, 60},
    {u"TimeEnd", 1, 60},
    {u"ProEnd", 0, 1},
    {u"TopServer", 0, 1},
    {u"Wiederholungen", 0, maxRetries},
};
const QString contactKey = QStringLiteral("Kontakt");

} // namespace

QStringList names()
{
    QStringList keys;
    for (const Range& range : ranges)
        keys << QString::fromUtf16(range.name);
    return keys << contactKey;
}

QString canonicalName(const QString& name)
{
    for (const QString& key : names()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return key;
    }
    return {};
}

QString valueRefusal(const QString& key, const QString& value)
{
    if (key == contactKey) {
        // An empty contact passes, as there is no character to object to.
        const bool plain = std::none_of(value.begin(), value.end(), [](QChar c) {
            return c.category() == QChar::Other_Control || c == u'(' || c == u')' || c == u'\\';
        });
        return plain ? QString()
                     : QStringLiteral("Kontakt darf keine Steuerzeichen, keine Klammern und keinen "
                                      "Backslash enthalten.");
    }
    for (const Range& range : ranges) {
        if (key != QString::fromUtf16(range.name))
            continue;
        // Nine digits at most, 999999999, fit an int, so toInt cannot overflow. Text that fails
        // the test becomes -1, which lies below every range in the table.
        const bool digits =
            !value.isEmpty() && value.size() <= 9 &&
            std::all_of(value.begin(), value.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        const int number = digits ? value.toInt() : -1;
        if (number >= range.lowest && number <= range.highest)
            return {};
        return QStringLiteral("Ungültiger Wert \"%1\" für %2: erlaubt sind die ganzen Zahlen von %3 bis %4.")
            .arg(value, key)
            .arg(range.lowest)
            .arg(range.highest);
    }
    return QStringLiteral("Unbekannte Einstellung \"%1\"").arg(key);
}

QStringList changedKeys(const QByteArray& before, const QByteArray& after)
{
    QStringList changed;
    const QByteArray name = section.toUtf8();
    for (const QString& key : names()) {
        // Optionals are compared, so a missing key differs from a key with an empty value.
        if (profile::readString(before, name, key.toUtf8()) != profile::readString(after, name, key.toUtf8()))
            changed << key;
    }
    return changed;
}

int storedSeconds(int stored, int fallback)
{
    return (stored > 0 && stored < 61) ? stored : fallback;
}

} // namespace SettingKeys
