/*
 * Passes each notice on to a hook from one process-wide set; install replaces the whole set at
 * once, and a hook left empty turns its call into nothing.
 */
#include "core/text/UserNotice.h"

namespace UserNotice {

namespace {
Hooks& hooks()
{
    static Hooks installed;
    return installed;
}

void call(const std::function<void()>& hook)
{
    if (hook)
        hook();
}
} // namespace

void install(Hooks newHooks)
{
    hooks() = std::move(newHooks);
}

void critical(const QString& text, const QString& title)
{
    if (hooks().critical)
        hooks().critical(text, title);
}

void beep()
{
    call(hooks().beep);
}

void busyPointer()
{
    call(hooks().busyPointer);
}

void defaultPointer()
{
    call(hooks().defaultPointer);
}

} // namespace UserNotice
