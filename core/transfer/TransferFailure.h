#pragma once

#include <QString>

struct TransferResult;

// What a failed transfer's server answered, in the words of the list of failed lines: "HTTP 404",
// "Verbindung abgelehnt", "Zeitüberschreitung" … Failures without a short German name keep
// libcurl's message.
QString transferFailureReason(const TransferResult& result);

// How a failed transfer counts. The server asked for a pause (429, or 503 with Retry-After); a
// transient failure (time-out, refused or reset connection, cut body, HTTP 5xx) is worth a retry on
// the same server; any other failure counts at once.
enum class FailureKind { Final, Transient, PauseAsked, NoSocket };
FailureKind failureKindOf(const TransferResult& result);
