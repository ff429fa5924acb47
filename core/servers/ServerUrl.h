#pragma once

#include "core/servers/ServerList.h"

#include <QString>
#include <QStringList>

// A server URL holding placeholders is a template for each tile's URL: {z}, {x} and {y} (or {-y},
// the row counted from the south), or {q} (the quadkey), are replaced and nothing is appended. {s}
// (a, b and c in turn) or {s:v1,v2,...} (the values named) picks a subdomain in either form; a URL
// whose only placeholders are subdomains is a base URL once they are replaced. Without any placeholder
// the tile's zoom/x/y.png is appended to the URL.
enum class UrlTemplateForm {
    Plain,              // no placeholder
    Base,               // subdomain placeholders only
    Template,           // {z}, {x} and {y} or {-y}, or {q}; subdomains anywhere
    Incomplete,         // known placeholders only, but not a full set
    UnknownPlaceholder, // a brace that starts or ends no known placeholder
    BadSubdomains,      // {s:...} with an empty value or one no host name label could hold
};

struct UrlTemplateCheck {
    UrlTemplateForm form = UrlTemplateForm::Plain;
    QString placeholder; // the first offending one as written, for UnknownPlaceholder and BadSubdomains
};

// True for the name (between the braces) of a subdomain placeholder: "s" or "s:" and its values.
bool isSubdomainPlaceholder(QStringView name);

// The subdomains a placeholder's name stands for: a, b and c for "s", the comma-separated values
// after "s:" otherwise. Empty when one of them is empty or holds anything but ASCII letters, digits
// and '-'.
QStringList subdomainValues(QStringView name);

UrlTemplateCheck checkUrlTemplate(const QString& url);

// The URL with its scheme and host lower-cased (they are case-free); user, port, path and query
// keep their case. Text without "://" is returned unchanged.
QString normalisedServerUrl(const QString& url);

// The URL with a password in its user part shown as "***", for the lists on screen.
QString maskedServerUrl(const QString& url);

// Why the add-server dialog refuses a URL, as its German notice; empty when it is accepted. Checks
// the protocol (http, https, ftp or ftps), the host and the placeholders.
QString serverUrlRefusal(const QString& url);

// True when two entries name the same server for the same map type: map types equal in upper case
// character by character, URLs equal once normalised.
bool isSameServer(const ServerEntry& a, const ServerEntry& b);

// The stored URL that a URL shown masked stands for: when url, normalised, equals the normalised
// masked form of a stored URL holding a password, that stored URL; otherwise url itself.
QString unmaskedServerUrl(const QString& url, const QStringList& storedUrls);
