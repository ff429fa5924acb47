/*
 * Turns a failed TransferResult into a short text for display and into a kind that tells how the
 * failure counts. Both functions test noSocket first, then libcurl's code, and look at the
 * response code only when libcurl itself reported no error.
 */
#include "core/transfer/TransferFailure.h"

#include "core/transfer/TransferResult.h"

QString transferFailureReason(const TransferResult& result)
{
    if (result.noSocket)
        return QStringLiteral("kein Socket frei");
    switch (result.code) {
    case CURLE_OK:
        break;
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("Zeitüberschreitung");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Verbindung abgelehnt");
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("Name nicht aufgelöst");
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return QStringLiteral("Verbindung abgebrochen");
    case CURLE_PARTIAL_FILE:
        return QStringLiteral("Antwort unvollständig");
    case CURLE_TOO_MANY_REDIRECTS:
        return QStringLiteral("zu viele Weiterleitungen");
    case CURLE_UNSUPPORTED_PROTOCOL:
        return QStringLiteral("Protokoll nicht erlaubt");
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("TLS-Fehler");
    case CURLE_WRITE_ERROR:
    case CURLE_FILESIZE_EXCEEDED:
        return QStringLiteral("Antwort zu groß");
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return QStringLiteral("keine Datei");
    case CURLE_LOGIN_DENIED:
        return QStringLiteral("Anmeldung abgelehnt");
    default:
        return result.error;
    }
    // Reached only with CURLE_OK: a response code of 404 gives "HTTP 404", while one below 300
    // keeps the error text that came with the result.
    if (result.responseCode >= 300)
        return QStringLiteral("HTTP %1").arg(result.responseCode);
    return result.error;
}

FailureKind failureKindOf(const TransferResult& result)
{
    if (result.noSocket)
        return FailureKind::NoSocket;
    if (result.timedOut)
        return FailureKind::Transient;
    switch (result.code) {
    case CURLE_OK:
        break;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_COULDNT_CONNECT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return FailureKind::Transient;
    // Codes not listed above, such as a host name that does not resolve, are not worth a retry on
    // the same server.
    default:
        return FailureKind::Final;
    }
    // The ranges below are HTTP statuses; without this test an FTP reply code such as 550 would
    // pass for a transient server error.
    if (!result.http)
        return FailureKind::Final;
    // Must come before the 5xx test: 503 with a Retry-After is PauseAsked, 503 without one falls
    // through to Transient, and 429 needs no Retry-After.
    if (result.responseCode == 429 || (result.responseCode == 503 && result.retryAfterSeconds))
        return FailureKind::PauseAsked;
    if (result.responseCode >= 500 && result.responseCode <= 599)
        return FailureKind::Transient;
    return FailureKind::Final;
}
