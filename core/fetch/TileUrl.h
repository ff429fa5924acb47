#pragma once

#include "core/fetch/RequestFile.h"

#include <QString>

// The URL of a job's tile on a server. A template URL (see checkUrlTemplate) gets its placeholders
// replaced by the job's fields, percent-encoded, and nothing appended; {-y} is 2^zoom - 1 - y and {q}
// the quadkey, and both throw RuntimeError when a field they need is no decimal number or the tile
// lies outside zoom 0..30. A subdomain placeholder takes the value numbered turn (modulo their count).
// Any other URL, subdomains replaced: base URL (a "/" appended when missing) + zoom/x/y.png, joined as
// they stand.
QString tileUrl(const QString& baseUrl, const TileJob& job, quint64 turn = 0);
