#pragma once

#include "httpserver/HttpServer.h"
#include "support/TestAuthority.h"
#include "support/TlsRelay.h"

#include <QString>
#include <memory>

// One HttpServer, also served over HTTPS twice: `named` with a certificate from a test authority for
// 127.0.0.1 and localhost, `misnamed` with one from the same authority for another host. `stranger`
// is an unrelated authority: a CA bundle that does not hold the servers' authority.
struct HttpsServers {
    HttpServer http;
    TestAuthority authority;
    TestAuthority stranger;
    std::unique_ptr<TlsRelay> named;
    std::unique_ptr<TlsRelay> misnamed;

    // Makes the authorities and certificates and starts listening. Empty on success, else why not.
    QString start();
};

// Skips the calling test function when the openssl command is missing.
#define SKIP_WITHOUT_OPENSSL()                                                                               \
    do {                                                                                                     \
        if (TestAuthority::opensslProgram().isEmpty())                                                       \
            QSKIP("the openssl command is missing (scripts/install-deps installs it)");                      \
    } while (false)
