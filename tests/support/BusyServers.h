#pragma once

#include "support/FormFixture.h"
#include "tools/httpserver/HttpServer.h"

#include <QStringList>

// Section SERVERLIST naming servers on http, each given as "maptype /path/".
QByteArray serverLines(const HttpServer& http, const QStringList& preferred, const QStringList& standard);

// A started main window whose servers never answer, so slots stay busy until a test ends them.
struct BusyServers {
    HttpServer http;
    FormFixture fixture;

    // Rebuilds the slot table once unless the next list is to be the first after start.
    bool start(const QStringList& preferred, const QStringList& standard, bool firstList = false,
               const QString& commandLine = {});
    FormAccess& form() { return fixture.form(); }
    // Writes the request file and polls it at once.
    void request(const QByteArray& lines);
};
