#pragma once

#include "package/TileExport.h"

#include <QString>
#include <QStringList>

// The command line of orvanto-export.
struct ExportArguments {
    ExportRequest request;
    bool help = false;
    bool version = false;
    QString error; // one German line when the arguments are refused
};

// Reads the arguments (without the program name): options with their value as the next argument or
// after "=", "--" ending the options, then DIR and FILE.
ExportArguments parseExportArguments(const QStringList& arguments);

QString exportUsage();
QString exportVersionText();

// The line shown while the export runs: tiles done of total, rate and time left.
QString exportProgressLine(qint64 done, qint64 total, double perSecond);

// The lines shown at the end: tiles per zoom, skipped and passed-over entries, the package's size.
QString exportSummary(const ExportRequest& request, const ExportResult& result);
