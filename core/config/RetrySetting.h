#pragma once

#include <QString>
#include <optional>

// The setting "Wiederholungen": retries of a transient failure on the same entry.
constexpr int defaultRetries = 2;
constexpr int maxRetries = 5;

// The retries a stored "Wiederholungen" value asks for: a whole number 0 to 5; defaultRetries when
// the key is missing or its value is none of those, with the log entry saying so in problem.
int retriesSetting(const std::optional<QString>& stored, QString* problem);
