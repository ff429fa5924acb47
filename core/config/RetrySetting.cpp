/*
 * Accepts a stored retry count only as plain digits within the limit, and otherwise falls back to
 * the default.
 */
#include "core/config/RetrySetting.h"

#include <algorithm>

int retriesSetting(const std::optional<QString>& stored, QString* problem)
{
    if (!stored)
        return defaultRetries;
    bool ok = false;
    const int retries = stored->toInt(&ok);
    // toInt alone would also take "+3" or " 3".
    const bool digitsOnly = !stored->isEmpty() && std::all_of(stored->cbegin(), stored->cend(),
                                                              [](QChar c) { return c >= u'0' && c <= u'9'; });
    // ok is needed for digits too large for int, where toInt returns 0, itself a valid count.
    if (ok && digitsOnly && retries >= 0 && retries <= maxRetries)
        return retries;
    if (problem)
        *problem =
            QStringLiteral("Wiederholungen=") + *stored +
            QStringLiteral(" ungültig (erlaubt 0 bis %1), es gilt %2").arg(maxRetries).arg(defaultRetries);
    return defaultRetries;
}
