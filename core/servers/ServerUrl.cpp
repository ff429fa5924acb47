#include "core/servers/ServerUrl.h"

#include "core/text/TextTools.h"

#include <algorithm>

namespace {

// Where the parts of "scheme://user:password@host:port/path?query" lie; schemeEnd is -1 when the
// text holds no "://".
struct UrlParts {
    qsizetype schemeEnd = -1;     // index of "://"
    qsizetype authorityStart = 0; // after "://"
    qsizetype authorityEnd = 0;   // first "/", "?" or "#" after it, or the end
    qsizetype hostStart = 0;      // after the last "@" of the authority
};

UrlParts splitUrl(const QString& url)
{
    UrlParts parts;
    parts.schemeEnd = url.indexOf(QStringLiteral("://"));
    if (parts.schemeEnd < 0)
        return parts;
    parts.authorityStart = parts.schemeEnd + 3;
    parts.authorityEnd = url.size();
    for (qsizetype i = parts.authorityStart; i < url.size(); ++i) {
        const QChar c = url.at(i);
        if (c == u'/' || c == u'?' || c == u'#') {
            parts.authorityEnd = i;
            break;
        }
    }
    const qsizetype at = url.lastIndexOf(u'@', parts.authorityEnd - 1);
    parts.hostStart = at >= parts.authorityStart ? at + 1 : parts.authorityStart;
    return parts;
}

// The host without its port; a bracketed IPv6 address keeps its brackets.
QString hostOf(const QString& url, const UrlParts& parts)
{
    const QString hostPort = url.mid(parts.hostStart, parts.authorityEnd - parts.hostStart);
    if (hostPort.startsWith(u'[')) {
        const qsizetype close = hostPort.indexOf(u']');
        return close < 0 ? hostPort : hostPort.left(close + 1);
    }
    return hostPort.section(u':', 0, 0);
}

const QString knownPlaceholders = QStringLiteral("{z}, {x}, {y}, {-y}, {q}, {s} und {s:a,b,…}");

bool isHostLabelCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-';
}

} // namespace

bool isSubdomainPlaceholder(QStringView name)
{
    return name == u"s" || name.startsWith(u"s:");
}

QStringList subdomainValues(QStringView name)
{
    if (name == u"s")
        return {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    QStringList values;
    for (QStringView value : name.mid(2).split(u',')) {
        if (value.isEmpty() || !std::all_of(value.begin(), value.end(), isHostLabelCharacter))
            return {};
        values.append(value.toString());
    }
    return values;
}

UrlTemplateCheck checkUrlTemplate(const QString& url)
{
    bool zoom = false;
    bool column = false;
    bool row = false;
    bool quadkey = false;
    bool subdomain = false;
    for (qsizetype i = 0; i < url.size(); ++i) {
        const QChar c = url.at(i);
        if (c == u'}')
            return {UrlTemplateForm::UnknownPlaceholder, QStringLiteral("}")};
        if (c != u'{')
            continue;
        const qsizetype close = url.indexOf(u'}', i + 1);
        const QString name = close < 0 ? QString() : url.mid(i + 1, close - i - 1);
        const QString written = close < 0 ? url.mid(i) : url.mid(i, close - i + 1);
        if (name == u"z")
            zoom = true;
        else if (name == u"x")
            column = true;
        else if (name == u"y" || name == u"-y")
            row = true;
        else if (name == u"q")
            quadkey = true;
        else if (!isSubdomainPlaceholder(name))
            return {UrlTemplateForm::UnknownPlaceholder, written};
        else if (subdomainValues(name).isEmpty())
            return {UrlTemplateForm::BadSubdomains, written};
        else
            subdomain = true;
        i = close;
    }
    if (quadkey || (zoom && column && row))
        return {UrlTemplateForm::Template, {}};
    if (zoom || column || row)
        return {UrlTemplateForm::Incomplete, {}};
    return {subdomain ? UrlTemplateForm::Base : UrlTemplateForm::Plain, {}};
}

QString normalisedServerUrl(const QString& url)
{
    const UrlParts parts = splitUrl(url);
    if (parts.schemeEnd < 0)
        return url;
    return url.left(parts.schemeEnd).toLower() + url.mid(parts.schemeEnd, parts.hostStart - parts.schemeEnd) +
           url.mid(parts.hostStart, parts.authorityEnd - parts.hostStart).toLower() +
           url.mid(parts.authorityEnd);
}

QString maskedServerUrl(const QString& url)
{
    const UrlParts parts = splitUrl(url);
    if (parts.schemeEnd < 0 || parts.hostStart == parts.authorityStart)
        return url; // no user part
    const qsizetype colon = url.indexOf(u':', parts.authorityStart);
    const qsizetype userEnd = parts.hostStart - 1; // the "@"
    if (colon < 0 || colon >= userEnd - 1)
        return url; // no password, or an empty one
    return url.left(colon + 1) + QStringLiteral("***") + url.mid(userEnd);
}

QString serverUrlRefusal(const QString& url)
{
    const UrlParts parts = splitUrl(url);
    const QString scheme = parts.schemeEnd < 0 ? QString() : url.left(parts.schemeEnd).toLower();
    const bool knownScheme = scheme == u"http" || scheme == u"https" || scheme == u"ftp" || scheme == u"ftps";
    if (!knownScheme || hostOf(url, parts).isEmpty())
        return QStringLiteral("Die Server-URL muss mit http://, https://, ftp:// oder ftps:// beginnen "
                              "und einen Servernamen enthalten.");
    const UrlTemplateCheck check = checkUrlTemplate(url);
    if (check.form == UrlTemplateForm::UnknownPlaceholder)
        return QStringLiteral("Die Server-URL enthält den unbekannten Platzhalter \"%1\". Erlaubt sind %2.")
            .arg(check.placeholder, knownPlaceholders);
    if (check.form == UrlTemplateForm::Incomplete)
        return QStringLiteral("Die Server-URL enthält Platzhalter, aber nicht alle: nötig sind {z}, {x} "
                              "und {y} oder {-y}.");
    if (check.form == UrlTemplateForm::BadSubdomains)
        return QStringLiteral("Die Server-URL enthält den Platzhalter \"%1\" mit ungültigen Subdomains: Jede "
                              "der durch Kommas getrennten Subdomains darf nur aus Buchstaben ohne Umlaute, "
                              "Ziffern und \"-\" bestehen und nicht leer sein.")
            .arg(check.placeholder);
    return {};
}

bool isSameServer(const ServerEntry& a, const ServerEntry& b)
{
    return upperEachCharacter(a.MapType) == upperEachCharacter(b.MapType) &&
           normalisedServerUrl(a.Url) == normalisedServerUrl(b.Url);
}

QString unmaskedServerUrl(const QString& url, const QStringList& storedUrls)
{
    const QString shown = normalisedServerUrl(url);
    for (const QString& stored : storedUrls) {
        const QString masked = maskedServerUrl(stored);
        if (masked != stored && normalisedServerUrl(masked) == shown)
            return stored;
    }
    return url;
}
