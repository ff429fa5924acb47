#pragma once

// The two clients of every case: curl --parallel and the real orvanto executable, each fetching the
// same tiles from the same server entries. The times come from the server's side (ServerClock).

#include "BenchSupport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The server's view of one client run: told before the client starts, polled while it runs, asked
// for the figures once it has ended.
class ServerClock {
public:
    virtual ~ServerClock() = default;
    virtual bool begin(int expectedAnswers) = 0;
    virtual bool firstRequestSeen() = 0; // a request of this run has arrived
    virtual bool allAnswered() = 0;      // the expected answers have all been sent
    // seconds, requests and the server's other figures of this run (tiles filled in).
    virtual Measured figures(int tiles) = 0;
};

struct Fetch {
    QList<Tile> tiles;
    QStringList bases;         // the N server entries, each ending in '/': tile k from bases[k mod N]
    QStringList curlArguments; // added to curl's command line, e.g. --cacert FILE
    QString caBundle;          // orvanto: CURL_CA_BUNDLE, when set
    QByteArray otherServers;   // orvanto: INI lines of servers of other map types
    QString sourceRoot;        // the served tree (PNG): orvanto's tiles are compared with it byte for byte
    int timeoutMs = 60000;
    int expectedRequests = -1; // -1: one per tile; 0 for a refresh of fresh tiles
    int expected() const { return expectedRequests < 0 ? int(tiles.size()) : expectedRequests; }
};

// curl --parallel into a temporary folder. With treeDir, into that folder instead, which stays: each
// file keeps the server's time (-R), and with conditional each tile is asked with -z of its file, as
// a refresh with curl is done.
Measured runCurl(ServerClock& clock, const Fetch& fetch, const QString& treeDir = QString(),
                 bool conditional = false);

// orvanto copied into programDir (a fresh folder when empty) and started there with -x1; it stores
// the tiles in programDir/osm. A folder that holds orvanto already is used as it is (a refresh).
Measured runOrvanto(const QString& executable, ServerClock& clock, const Fetch& fetch,
                    const QString& programDir = QString());
