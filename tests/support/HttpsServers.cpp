/*
 * Starts the plain HTTP server, makes both authorities, then puts two TLS relays in front of the
 * one server.
 */
#include "support/HttpsServers.h"

QString HttpsServers::start()
{
    if (!http.listen())
        return QStringLiteral("the HTTP server does not listen");
    if (!authority.create(QStringLiteral("Orvanto Test CA")) ||
        !stranger.create(QStringLiteral("Unrelated Test CA")))
        return authority.error() + stranger.error();
    // Both certificates come from the same authority, so the host names are what tells the two
    // fronts apart.
    const auto good = authority.issue({QStringLiteral("IP:127.0.0.1"), QStringLiteral("DNS:localhost")});
    const auto other = authority.issue({QStringLiteral("DNS:tiles.example.org")});
    if (!good || !other)
        return authority.error();
    // The relays are given the port http listens on, so http has to be listening by now.
    named = std::make_unique<TlsRelay>(good->certificate, good->key, http.port());
    misnamed = std::make_unique<TlsRelay>(other->certificate, other->key, http.port());
    if (!named->listen() || !misnamed->listen())
        return QStringLiteral("an HTTPS front does not listen");
    return {};
}
