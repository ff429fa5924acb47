#pragma once

#include <QString>

struct TransferResult;

// What a failed transfer's server answered, in the words of the list of failed lines: "HTTP 404",
// "Verbindung abgelehnt", "Zeitüberschreitung" … Failures without a short German name keep
// libcurl's message.
QString transferFailureReason(const TransferResult& result);
