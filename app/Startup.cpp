#include "app/Desktop.h"
#include "app/ErrorReports.h"
#include "app/Form1.h"
#include "app/IniFile.h"
#include "core/io/RegularFile.h"
#include "core/text/CommandLine.h"
#include "core/tiles/OrvantoFolder.h"
#include "core/transfer/CurlMulti.h"
#include "image/PngConversion.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>

namespace {

// Stored seconds 1..60 are used, anything else gives the default.
int storedSeconds(const QString& key, int fallback)
{
    const double value = Ini::IniReadNumber(QString(), QStringLiteral("Settings"), key);
    return (value > 0 && value < 61) ? static_cast<int>(value) : fallback;
}

Qt::CheckState storedCheckState(const QString& key)
{
    const double value = Ini::IniReadNumber(QString(), QStringLiteral("Settings"), key);
    if (value == 0)
        return Qt::Unchecked;
    if (value == 1)
        return Qt::Checked;
    if (value == 2)
        return Qt::PartiallyChecked;
    // Thrown inside a start-up step, so it reaches runWithRetry like any other run-time error.
    throw RuntimeError(RuntimeError::InvalidCall); // a state the check box refuses
}

} // namespace

// The settings beyond the window's four: how often a transient failure is retried, and whom the
// servers may contact about this copy's requests.
void Form1::applyTransferSettings()
{
    const std::optional<QString> contact =
        Ini::IniReadString(QString(), QStringLiteral("Settings"), QStringLiteral("Kontakt"));
    CurlMulti::setUserAgent(userAgentFor(contact.value_or(QString())));
    QString problem;
    m_scheduler.trouble.setRetries(retriesSetting(
        Ini::IniReadString(QString(), QStringLiteral("Settings"), QStringLiteral("Wiederholungen")),
        &problem));
    if (!problem.isEmpty())
        AddLogLine(problem);
}

InstanceLock::Result Form1::takeInstanceLock()
{
    const QString dir = QFileInfo(m_start.executablePath).absolutePath();
    const InstanceLock::Result result = m_instanceLock.take(instanceLockPath(dir + u'/'));
    if (result == InstanceLock::Result::NotAFile)
        Desktop::MsgBox(QStringLiteral("Die Sperrdatei \"%1\" ist keine Datei, sondern ein Ordner oder "
                                       "lässt sich nicht ersetzen. Orvanto wird beendet.")
                            .arg(QDir::toNativeSeparators(instanceLockPath(dir + u'/'))),
                        QMessageBox::Ok, Desktop::Icon::Critical);
    if (result == InstanceLock::Result::Impossible)
        Desktop::MsgBox(QStringLiteral("Im Programmordner \"%1\" kann keine Sperrdatei angelegt werden "
                                       "(kein Schreibrecht oder kein freier Platz). Orvanto wird beendet.")
                            .arg(QDir::toNativeSeparators(dir)),
                        QMessageBox::Ok, Desktop::Icon::Critical);
    return result;
}

bool Form1::Form_Load()
{
    // Step 1 runs before anything is shown or written.
    const InstanceLock::Result lock = takeInstanceLock();
    if (lock == InstanceLock::Result::OtherCopy)
        return false;
    // A configuration file that is a FIFO, a device or a folder would hold every later step.
    const QFileInfo executable(m_start.executablePath);
    const QString iniNotice = notRegularNotice(executable.absolutePath() + u'/' +
                                               executable.completeBaseName() + QStringLiteral(".INI"));
    if (!iniNotice.isEmpty())
        Desktop::MsgBox(iniNotice + QStringLiteral(" Orvanto wird beendet."), QMessageBox::Ok,
                        Desktop::Icon::Critical);
    if (lock != InstanceLock::Result::Taken || !iniNotice.isEmpty()) {
        m_end.couldNotWork = true;
        endProgram();
        return true;
    }

    const bool completed = runStartupSteps();
    if (!completed) {
        Desktop::restoreDefaultPointer();
        // Cancelled where nobody can take over: the program cannot do its job.
        if (isUnattended()) {
            m_end.couldNotWork = true;
            m_end.loaded = true;
            endProgram();
            return true;
        }
    }
    m_end.loaded = true;
    return true;
}

bool Form1::runStartupSteps()
{
    auto step = [](auto&& body) { return runWithRetry(body); };

    if (!step([&] {
            setWindowTitle(QStringLiteral("Orvanto v%1.%2.%3")
                               .arg(ORVANTO_VERSION_MAJOR)
                               .arg(ORVANTO_VERSION_MINOR)
                               .arg(ORVANTO_VERSION_PATCH));
        }))
        return false;
    if (!step([&] { Ini::IniInitPath(m_start.executablePath); }))
        return false;
    GdiplusReady = false;
    if (!step([&] {
            const int status = CheckGdipStatus(StartGdiplus(1, m_gdiplusToken),
                                               [this](const QString& line) { AddLogLine(line); });
            if (status == 0)
                GdiplusReady = true;
            else
                AddLogLine(QStringLiteral("GDI+ nicht installiert."));
        }))
        return false;
    if (!step([&] {
            const int delay = storedSeconds(QStringLiteral("TimeEnd"), 20);
            Combo2->setCurrentIndex(delay - 1);
            ExitDelay = static_cast<qint16>(delay);
        }))
        return false;
    if (!m_start.commandLine.isEmpty()) {
        if (!step([&] { AddLogLine(m_start.commandLine); }))
            return false;
        CommandTokens.clear();
        runWithRetry([&] { CommandTokens = SplitCommandLine(m_start.commandLine); });
        if (CommandTokens.isEmpty()) { // the split was cancelled: the next step fails in turn
            if (!step([] { throw RuntimeError(RuntimeError::SubscriptOutOfRange); }))
                return false;
        }
        if (!m_start.headless && !step([&] {
                setAttribute(Qt::WA_ShowWithoutActivating, true);
                show();
            }))
            return false;
        const int count = CommandTokens.value(0).toInt();
        for (int t = 1; t <= count; ++t) {
            if (!step([&] { handleCommandToken(CommandTokens.at(t)); }))
                return false;
        }
    } else {
        TargetDir = Ini::AppDir + QStringLiteral("osm/");
    }
    if (!step([&] {
            if (TargetDir.isEmpty())
                TargetDir = Ini::AppDir + QStringLiteral("osm/");
            if (!TargetDir.endsWith(u'/'))
                TargetDir += u'/';
            Text1->setText(TargetDir);
            AddLogLine(TargetDir);
        }))
        return false;
    if (!step([&] { Combo1->setCurrentIndex(storedSeconds(QStringLiteral("STime"), 4) - 1); }))
        return false;
    // After option -x the box is ticked already and must stay so, also when storing that failed. A
    // caller's endWhenDoneVariable ticks it for this run alone: nothing is stored.
    if (!step([&] {
            const Qt::CheckState stored = storedCheckState(QStringLiteral("ProEnd"));
            if (m_endOptionGiven)
                return;
            if (OrvantoFolder::asksToEndWhenDone(qgetenv(OrvantoFolder::endWhenDoneVariable))) {
                m_endOptionGiven = true;
                EndWhenDone = true;
                const QSignalBlocker unstored(Check1);
                Check1->setCheckState(Qt::Checked);
                return;
            }
            Check1->setCheckState(stored);
        }))
        return false;
    if (!step([&] { Check1_BServer->setCheckState(storedCheckState(QStringLiteral("TopServer"))); }))
        return false;
    if (!step([&] { applyTransferSettings(); }))
        return false;
    qsizetype serverLinesLogged = 0;
    if (!step([&] { LoadServerLists(&serverLinesLogged); }))
        return false;
    takeUpOutsideIniChange(); // from here on a change by another program is taken up
    requestWatch();           // sees the request file's writes from now on
    Timer_FileList->start();
    // A list its writer was done with before the start is read at once, not at the first tick.
    if (requestWatch().settledAtStart())
        QTimer::singleShot(0, this, [this] {
            if (!m_end.ended && Timer_FileList->isActive())
                PollRequestFile();
        });
    return true;
}
