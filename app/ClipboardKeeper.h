#pragma once

#include <QString>

// On X11 the clipboard's content lives in the program that set it. So that the log copied with
// option -c outlives the program, a small child process takes it over and keeps it until another
// program takes the clipboard, or for an hour.

// The option of the program's own executable that runs the keeper; its argument is a file with the
// text, which the keeper reads and removes.
inline constexpr char clipboardKeeperOption[] = "--keep-clipboard";

// Starts the keeper with text; false where there is no clipboard to keep (no display) or it cannot
// start.
bool startClipboardKeeper(const QString& text);

// The keeper's main: sets the clipboard to the file's text and waits. Returns the exit status.
int runClipboardKeeper(int argc, char** argv);
