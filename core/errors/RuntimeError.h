#pragma once

#include <QString>
#include <exception>

// A run-time failure with the classic error number and its German description. Every procedure that
// reports failures (error box, log entry, configuration box) catches this type.
class RuntimeError final : public std::exception {
public:
    enum Number {
        InvalidCall = 5,
        Overflow = 6,
        OutOfMemory = 7,
        SubscriptOutOfRange = 9,
        TypeMismatch = 13,
        BadFileName = 52,
        FileNotFound = 53,
        DeviceIoError = 57,
        DiskFull = 61,
        PermissionDenied = 70,
        PathFileAccessError = 75,
        PathNotFound = 76,
    };

    explicit RuntimeError(int number, QString detail = {});

    int number() const { return m_number; }
    // German description as the platform would show it, with the detail (a path, say) appended.
    QString description() const;
    const char* what() const noexcept override { return m_what.constData(); }

    static QString standardDescription(int number);

private:
    int m_number;
    QString m_detail;
    QByteArray m_what;
};

// Turns any exception in flight into a RuntimeError; used by the catch-all handlers.
RuntimeError currentRuntimeError();
