#pragma once

// What every part of the throughput driver shares: the work folder, waiting, process figures from
// /proc, the tile list and the figures of one client run.

#include <QHash>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <optional>

// The folder below which every case makes its own (set once from --dir).
void setWorkDir(const QString& dir);
// A fresh folder below the work folder, removed when it goes out of scope.
QTemporaryDir caseDir();
// Moves a client's folder aside, to be removed when the bench ends. On a file system without a
// journal, ext4 passes over inodes freed in the last minutes when it allocates one, at a cost that
// grows with their number and that mostly a client syncing its files pays: removing one client's
// tree just before the other client runs would charge the other for it.
void setAsideUntilExit(QTemporaryDir& dir);

// Runs the event loop until done() holds; false when timeoutMs passed first.
bool runUntil(const std::function<bool()>& done, int timeoutMs);

// "KEY=VALUE KEY=VALUE ..." of a server line.
QHash<QString, double> fields(const QString& line);

// CPU seconds (user + system) and peak resident set of a running process, from /proc.
struct ProcessSample {
    double cpuSeconds = 0;
    double peakMb = 0;
};
std::optional<ProcessSample> sampleProcess(qint64 pid);

// User and system CPU seconds of the children this process has reaped so far (getrusage).
struct ChildrenCpu {
    double user = 0;
    double system = 0;
};
ChildrenCpu childrenCpu();

// The cores this process may run on.
int usableCores();

struct Tile {
    int zoom, x, y;
    QString path() const { return QStringLiteral("%1/%2/%3").arg(zoom).arg(x).arg(y); }
};
// count tiles of one zoom level, row by row, width tiles to a row.
QList<Tile> tileSet(int zoom, int count, int width);

// Files below dir whose names end in suffix.
int countFiles(const QString& dir, const QString& suffix);
// Of those, the ones that begin with the PNG signature.
int countPngFiles(const QString& dir);
// Files of tiles below root (zoom/x/y.png) whose bytes differ from those below sourceRoot, or are missing.
int differingTiles(const QString& root, const QString& sourceRoot, const QList<Tile>& tiles);
// Path (relative to dir) -> inode of every file below dir.
QHash<QString, quint64> fileInodes(const QString& dir);

// What the server saw of one client run, and what the bench saw of the client.
struct Measured {
    bool ok = false;
    int tiles = 0;
    double seconds = 0;    // server side: first request (nginx: first connection) to last answer; for
                           // orvanto with nginx, to its last tile stored when that came later
    double firstEpoch = 0; // nginx: the first connection, in seconds since the epoch
    double lastEpoch = 0;  // nginx: the last answer
    double longestIdleMs = 0;
    double requests = 0;
    int stored = 0;
    int storedPng = 0;          // orvanto: stored files that begin with the PNG signature
    int differing = 0;          // orvanto: stored tiles not equal to the served file (when compared)
    double cpuSeconds = 0;      // orvanto: between its first request and its last answer
    double totalCpuSeconds = 0; // orvanto: from its start to its last answer
    double peakMb = 0;
    double wallSeconds = 0; // process start to exit
    // orvanto: CPU seconds of its whole run, start to exit, as its parent reaps it (getrusage)
    // (curl: its whole run too)
    double exitUserSeconds = 0;
    double exitSystemSeconds = 0;
    // orvanto: how late a timer posted every 10 ms on its window's thread fired between the server's
    // first request and its last answer: the 99th percentile in ms and the share within 16 ms; -1 when
    // no sample was taken.
    double timerLateP99Ms = -1;
    double timerWithin16Share = -1;
    double storedSeconds = 0; // orvanto: the server's first request to its list's summary line
    double listSeconds = 0;   // orvanto: its list taken up ("Neue Liste") to its summary line
    // orvanto with nginx, as its caller waits: its start to its first connection, the last answer to
    // its summary line, and its start to its exit less the exit delay (-x1); -1 when not seen.
    double startToFirstSeconds = -1;
    double lastToSummarySeconds = -1;
    double startToExitSeconds = -1;
    int connections = 0; // nginx: distinct connections that carried the requests
    QString protocol;    // nginx: the protocols of the requests, e.g. "HTTP/2.0"
    QString note;

    double rate() const { return seconds > 0 ? tiles / seconds : 0; }
};

QString num(double value, int decimals);
double median(QList<double> values);
