#pragma once

#include <QByteArray>

// True when the text holds a URL with a password in its user part ("scheme://user:password@host").
bool holdsUrlPassword(const QByteArray& text);
