#include "core/text/PathTools.h"

#include <QObject>
#include <QVariant>

bool IsValidPath(const QString& path)
{
    QString copy = path;
    copy.replace(u'/', u'\\');
    copy.replace(QStringLiteral("\\.\\"), QString());

    if (copy.startsWith(QStringLiteral("\\\\"))) {
        // network path
    } else if (copy.size() >= 2 && copy.at(1) == u':') {
        const QChar drive = copy.at(0).toUpper();
        if (drive < u'A' || drive > u'Z' || copy.size() < 3 || copy.at(2) != u'\\')
            return false;
    } else if (!copy.startsWith(u'\\')) {
        return false;
    }

    static const QString forbidden = QStringLiteral(":*?<>|\"");
    for (qsizetype i = 3; i < copy.size(); ++i) {
        if (forbidden.contains(copy.at(i)))
            return false;
    }

    if (copy.indexOf(QStringLiteral("\\\\"), 2) >= 0)
        return false;

    // A component beginning with a dot must be a ".." step, with one exception: a hidden component,
    // a dot followed by anything but a dot or a separator (".cache"). A lone "." (at the end, or
    // one the removal above did not catch), ".." at the end and "..x" stay invalid.
    for (qsizetype i = copy.indexOf(QStringLiteral("\\.")); i >= 0;
         i = copy.indexOf(QStringLiteral("\\."), i + 1)) {
        if (i + 2 >= copy.size() || copy.at(i + 2) == u'\\')
            return false;
        if (copy.at(i + 2) == u'.' && copy.mid(i, 4) != QStringLiteral("\\..\\"))
            return false;
    }
    return true;
}

bool ControlExists(const QObject* form, const QString& name, std::optional<int> index)
{
    const QList<QObject*> controls = form->findChildren<QObject*>(name);
    if (!index)
        return !controls.isEmpty();
    for (const QObject* control : controls) {
        const QVariant arrayIndex = control->property("index");
        if (arrayIndex.isValid() && arrayIndex.toInt() == *index)
            return true;
    }
    return false;
}
