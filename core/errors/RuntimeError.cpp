/*
 * Builds the German message for an error number and turns other exceptions into the same type, so
 * that handlers deal with one kind of failure. The text is made once, at construction, and what()
 * hands out a pointer into it that lasts as long as the object.
 */
#include "core/errors/RuntimeError.h"

#include <new>

// description() reads m_number and m_detail, so m_what must stay declared after them. Number 53
// with detail "a.ini" gives "Datei nicht gefunden: a.ini".
RuntimeError::RuntimeError(int number, QString detail)
    : m_number(number), m_detail(std::move(detail)), m_what(description().toUtf8())
{
}

QString RuntimeError::description() const
{
    QString text = standardDescription(m_number);
    if (!m_detail.isEmpty())
        text += QStringLiteral(": ") + m_detail;
    return text;
}

QString RuntimeError::standardDescription(int number)
{
    switch (number) {
    case InvalidCall:
        return QStringLiteral("Unzulässiger Prozeduraufruf oder ungültiges Argument");
    case Overflow:
        return QStringLiteral("Überlauf");
    case OutOfMemory:
        return QStringLiteral("Nicht genügend Speicher");
    case SubscriptOutOfRange:
        return QStringLiteral("Index außerhalb des gültigen Bereichs");
    case TypeMismatch:
        return QStringLiteral("Typen unverträglich");
    case BadFileName:
        return QStringLiteral("Dateiname oder -nummer falsch");
    case FileNotFound:
        return QStringLiteral("Datei nicht gefunden");
    case DeviceIoError:
        return QStringLiteral("Geräte-E/A-Fehler");
    case DiskFull:
        return QStringLiteral("Datenträger voll");
    case PermissionDenied:
        return QStringLiteral("Zugriff verweigert");
    case PathFileAccessError:
        return QStringLiteral("Fehler beim Zugriff auf Pfad/Datei");
    case PathNotFound:
        return QStringLiteral("Pfad nicht gefunden");
    default:
        return QStringLiteral("Anwendungs- oder objektdefinierter Fehler");
    }
}

// Call it only inside a catch block: the bare throw raises the current exception again, and
// without one the program terminates.
RuntimeError currentRuntimeError()
{
    try {
        throw;
    } catch (const RuntimeError& e) {
        return e;
    } catch (const std::bad_alloc&) {
        // Must come before std::exception, its base class, or the number OutOfMemory would be
        // lost.
        return RuntimeError(RuntimeError::OutOfMemory);
    } catch (const std::exception& e) {
        return RuntimeError(0, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return RuntimeError(0);
    }
}
