#pragma once

#include <QByteArray>

// Sets an environment variable for the lifetime of the object (a null value removes it) and puts the
// previous state back afterwards, so a test leaves the process environment as it found it.
class ScopedEnv final {
public:
    ScopedEnv(const char* name, const QByteArray& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    QByteArray m_name;
    QByteArray m_previous;
    bool m_wasSet;
};
