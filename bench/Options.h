#pragma once

// The throughput driver's command line.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

struct Options {
    QString orvanto = QStringLiteral(ORVANTO_EXECUTABLE);
    // Another build of orvanto, run in the same sittings of the nginx PNG and refresh cases, in turn
    // with --orvanto: its rows stand beside the other's.
    QString beside;
    QString tileServer = QStringLiteral(ORVANTO_TILESERVER);
    QString nginx; // empty: the one on PATH or in /usr/sbin
    QString workDir;
    // Parts: nginx (PNG over HTTP), https, jpeg, refresh, caller (what a calling script waits for, and
    // the peak memory), latency (the tile server's cases at every latency), long (the 32767-tile
    // list), longlist (lists of up to a million tiles).
    QSet<QString> parts;
    // Tile server cases.
    int tiles = 2000;
    double budgetSeconds = 25; // a case with a lower limit gets fewer tiles; 0 = always all tiles
    QList<int> servers{1, 4, 8};
    QList<int> latencies{0, 20, 100};
    int bigTiles = 32767;
    int otherMapTypes = 30; // the long list again with this many servers of other map types; 0: not
    QList<int> longLists{10000, 100000, 1000000}; // longlist: the shortest is the measure of the others
    // nginx cases.
    int nginxTiles = 5000;
    int jpegTiles = 500;
    int sittings = 3;        // each nginx case this many times, curl and orvanto in turn; medians reported
    int callerTiles = 30000; // caller: the list of the caller's view and of the peak memory

    bool has(const char* part) const { return parts.contains(QString::fromLatin1(part)); }
};

QStringList allParts();
Options parseOptions(const QStringList& arguments);
