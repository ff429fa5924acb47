/*
 * Reads the old value and whether the variable was set before changing it, so the destructor can
 * tell an empty variable from a missing one.
 */
#include "support/ScopedEnv.h"

#include <QtGlobal>

namespace {

void apply(const QByteArray& name, const QByteArray& value, bool set)
{
    if (set)
        qputenv(name.constData(), value);
    else
        qunsetenv(name.constData());
}

} // namespace

ScopedEnv::ScopedEnv(const char* name, const QByteArray& value)
    : m_name(name), m_previous(qgetenv(name)), m_wasSet(qEnvironmentVariableIsSet(name))
{
    apply(m_name, value, !value.isNull());
}

ScopedEnv::~ScopedEnv()
{
    apply(m_name, m_previous, m_wasSet);
}
