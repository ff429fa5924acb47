#pragma once

#include "core/servers/ServerList.h"

#include <QString>
#include <QStringList>

// A server URL holding placeholders is a template for each tile's URL: {z}, {x} and {y} (or {-y},
// the row counted from the south) are replaced and nothing is appended. Without any placeholder the
// tile's zoom/x/y.png is appended to the URL.
enum class UrlTemplateForm {
    Plain,              // no placeholder
    Template,           // {z}, {x} and {y} or {-y}, nothing else in braces
    Incomplete,         // known placeholders only, but not a full set
    UnknownPlaceholder, // a brace that starts or ends no known placeholder
};

struct UrlTemplateCheck {
    UrlTemplateForm form = UrlTemplateForm::Plain;
    QString unknown; // the first unknown placeholder as written, for UnknownPlaceholder
};

UrlTemplateCheck checkUrlTemplate(const QString& url);

// The URL with its scheme and host lower-cased (they are case-free); user, port, path and query
// keep their case. Text without "://" is returned unchanged.
QString normalisedServerUrl(const QString& url);

// The URL with a password in its user part shown as "***", for the lists on screen.
QString maskedServerUrl(const QString& url);

// True when the text holds a URL with a password in its user part ("scheme://user:password@host").
bool holdsUrlPassword(const QByteArray& text);

// Why the add-server dialog refuses a URL, as its German notice; empty when it is accepted. Checks
// the protocol (http, https, ftp or ftps), the host and the placeholders.
QString serverUrlRefusal(const QString& url);

// True when two entries name the same server for the same map type: map types equal in upper case
// character by character, URLs equal once normalised.
bool isSameServer(const ServerEntry& a, const ServerEntry& b);

// The stored URL that a URL shown masked stands for: when url, normalised, equals the normalised
// masked form of a stored URL holding a password, that stored URL; otherwise url itself.
QString unmaskedServerUrl(const QString& url, const QStringList& storedUrls);
