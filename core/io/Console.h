#pragma once

#include <QString>

// Text for a caller without a display: UTF-8, one line each, written at once.
void writeErrorLine(const QString& line);  // standard error
void writeOutputText(const QString& text); // standard output, as given

// Whether standard error is a terminal.
bool errorIsTerminal();
// One line at the foot of a terminal's standard error that updates in place (a carriage return, no
// line feed): shows text there; lines written meanwhile go above it. For the main thread.
void showErrorStatus(const QString& text);
// Takes the updating line away; lines go out as before.
void clearErrorStatus();

// While one lives, the lines this thread writes to standard error are gathered and go out in one
// write when it ends: for a handler that logs a line for each of many tiles.
class ErrorLineBatch final {
public:
    ErrorLineBatch();
    ~ErrorLineBatch();
    ErrorLineBatch(const ErrorLineBatch&) = delete;
    ErrorLineBatch& operator=(const ErrorLineBatch&) = delete;
};
