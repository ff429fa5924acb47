#include "core/text/UrlPassword.h"

bool holdsUrlPassword(const QByteArray& text)
{
    // The user part ends at the first '/', '@' or line end after "://"; a ':' in it starts a password.
    for (qsizetype at = text.indexOf("://"); at >= 0; at = text.indexOf("://", at + 3)) {
        bool colon = false;
        for (qsizetype k = at + 3; k < text.size(); ++k) {
            const char c = text.at(k);
            if (c == '@') {
                if (colon)
                    return true;
                break;
            }
            if (c == '/' || c == '|' || c == '\n' || c == '\r' || c == '?' || c == '#')
                break;
            colon |= c == ':';
        }
    }
    return false;
}
