#pragma once

#include <QString>

// Text for a caller without a display: UTF-8, one line each, written at once.
void writeErrorLine(const QString& line);  // standard error
void writeOutputText(const QString& text); // standard output, as given

// While one lives, the lines this thread writes to standard error are gathered and go out in one
// write when it ends: for a handler that logs a line for each of many tiles.
class ErrorLineBatch final {
public:
    ErrorLineBatch();
    ~ErrorLineBatch();
    ErrorLineBatch(const ErrorLineBatch&) = delete;
    ErrorLineBatch& operator=(const ErrorLineBatch&) = delete;
};
