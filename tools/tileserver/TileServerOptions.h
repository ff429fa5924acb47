#pragma once

#include "httpserver/HttpServer.h"

#include <QMap>
#include <QString>
#include <QStringList>

// What one path prefix of the tile server does.
struct RouteOptions {
    QByteArray format = "PNG"; // tiles rendered in this format
    int latencyMs = 0;
    int status = 200; // an error status answers with a short text instead of a tile
    HttpServer::Behaviour behaviour = HttpServer::Behaviour::Normal;
};

struct TileServerOptions {
    quint16 port = 0;
    QMap<QString, RouteOptions> routes; // by prefix
    qsizetype cacheBytes = qsizetype(256) * 1024 * 1024;
    bool control = false; // commands on standard input (stats, reset, expect N, quit)
    QString mosaicDir;    // mosaic mode: tiles of one zoom level ...
    QString mosaicOut;    // ... into one PNG
    bool help = false;    // --help: the usage on standard output
    bool version = false; // --version: the version line on standard output
    QString error;        // why the arguments were refused (one German line)
};

// Reads the command line (without the program name). Prefixes must begin with "/"; an option that
// changes a prefix not named by --png or --jpeg gives it PNG tiles. An unknown option is refused
// before --help and --version are answered.
TileServerOptions parseTileServerOptions(const QStringList& arguments);

QString tileServerUsage();
// The line --version prints, in the form all programs of the suite print it.
QString tileServerVersion();
