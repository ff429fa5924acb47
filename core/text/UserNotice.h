#pragma once

#include <QString>
#include <functional>

// What the core needs of the person at the program: a critical notice with an OK button, the beep and
// the busy pointer. The window library installs the real forms (app/Desktop.cpp); until then they do nothing,
// so the core runs without any window.
namespace UserNotice {

struct Hooks {
    std::function<void(const QString& text, const QString& title)> critical;
    std::function<void()> beep;
    std::function<void()> busyPointer;
    std::function<void()> defaultPointer;
};

void install(Hooks hooks);

void critical(const QString& text, const QString& title);
void beep();
void busyPointer();
void defaultPointer();

} // namespace UserNotice
