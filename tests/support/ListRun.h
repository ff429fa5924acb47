#pragma once

#include "support/FormFixture.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// One line of section SERVERLIST: kind 0 standard, 1 preferred.
QString serverLine(int kind, const QString& url, const QString& mapType);

// Starts the program on fixture with the given server lines and a request list; returns when the list
// is done (scheduler off, no transfer running, request file gone). Failures count at once, without
// retries.
bool runList(FormFixture& fixture, const QStringList& servers, const QByteArray& request,
             const QString& commandLine = {}, int timeoutMs = 20000);
