#pragma once

#include <QString>

// Text for a caller without a display: UTF-8, one line each, written at once.
void writeErrorLine(const QString& line);  // standard error
void writeOutputText(const QString& text); // standard output, as given
