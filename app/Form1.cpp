/*
 * Builds the main window, connects its controls and timers to their handlers, and shuts it down
 * again. The constructor fills the form, creates the timers stopped, loads the template elements
 * and only then connects everything. Closing the window goes through endOnRequest() to
 * endProgram(), which runs once, guarded by m_end.ended. The destructor stops timers and transfers
 * itself, so a window destroyed without that path is also wound down.
 */
#include "app/Form1.h"

#include "app/Desktop.h"
#include "app/ProgressPanel.h"
#include "app/TilePreview.h"
#include "app/WindowIcon.h"
#include "core/io/Console.h"
#include "core/storage/RunRecord.h"
#include "core/storage/TileWriter.h"
#include "core/text/LogText.h"
#include "core/transfer/Download.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "app/Form2.h"
#include "core/config/Ini.h"

namespace {

// The parent matters beyond ownership: endProgram() and the destructor find the timers to stop
// through findChildren().
QTimer* makeTimer(QObject* parent, int interval, const char* name, bool singleShot = false)
{
    auto* timer = new QTimer(parent);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(interval);
    timer->setSingleShot(singleShot);
    return timer;
}

// An arrow pointing down or up, drawn for each common scale so it stays sharp.
QIcon arrowIcon(bool down)
{
    QIcon icon;
    for (const int scale : {1, 2, 3}) {
        // The path is drawn in a 24 by 24 unit square at each scale. At scale 2 the pixmap has 48
        // by 48 pixels, and the device pixel ratio set below makes it count as 24 by 24 again.
        QPixmap pixmap(24 * scale, 24 * scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.scale(scale, scale);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(40, 90, 170));
        QPainterPath path;
        if (down) {
            path.addRect(9, 3, 6, 10);
            path.moveTo(3, 12);
            path.lineTo(21, 12);
            path.lineTo(12, 21);
        } else {
            path.addRect(9, 11, 6, 10);
            path.moveTo(3, 12);
            path.lineTo(21, 12);
            path.lineTo(12, 3);
        }
        path.closeSubpath();
        painter.drawPath(path.simplified());
        painter.end();
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    return icon;
}

void fillWithSeconds(QComboBox* combo)
{
    // The value s lands at index s - 1 of an empty list, so 30 seconds is index 29.
    for (int s = 1; s <= 60; ++s)
        combo->addItem(QString::number(s));
}

} // namespace

Form1::Form1(StartInfo start, QWidget* parent)
    : QMainWindow(parent), TimerX(this, QStringLiteral("TimerX"),
                                  [](int) {
                                      // Runs only when the array has no spare. A timer taken from
                                      // the spares keeps the interval of its last use, because
                                      // QTimer has no reset() for unload() to call.
                                      auto* timer = new QTimer;
                                      timer->setInterval(1);
                                      return timer;
                                  }),
      Timer_Kill(this, QStringLiteral("Timer_Kill"),
                 [](int) {
                     auto* timer = new QTimer;
                     timer->setInterval(4000);
                     timer->setSingleShot(true);
                     timer->setTimerType(Qt::PreciseTimer); // the user's time-out: never early
                     return timer;
                 }),
      Download1(this, QStringLiteral("Download1"), [](int) { return new Download; }),
      m_start(std::move(start))
{
    // exitStatus() is asked when the program quits, not here, so it sees the state the run ended
    // in.
    m_end.quit = [this] { QCoreApplication::exit(static_cast<int>(exitStatus())); };
    m_terminalProgress = m_start.headless && errorIsTerminal();
    // The widgets exist only after this call, so connectHandlers() has to follow it, and the
    // creation of the timers as well.
    setUpWindow();

    Timer_FileList = makeTimer(this, 500, "Timer_FileList");
    Timer_LoadManager = makeTimer(this, 20, "Timer_LoadManager");
    Timer_Manager = makeTimer(this, 10, "Timer_Manager", true);
    TimerEnd = makeTimer(this, 1000, "TimerEnd");
    TimerEnd->setTimerType(Qt::PreciseTimer); // counts the seconds the user set
    m_logRefresh = makeTimer(this, 100, "logRefresh", true);
    m_progressRefresh = makeTimer(this, 250, "progressRefresh");

    // Template elements; they never belong to a slot.
    TimerX.load(0);
    Timer_Kill.load(0);
    Download1.load(0);

    connectHandlers();
    Desktop::setDialogParent(this);
    Desktop::setUnattendedRule({[this] { return isUnattended(); },
                                [this](const QString& text) { AddLogLine(oneLineNotice(text)); }});
}

// Nobody can answer a box: option -x is in force and "Beenden EIN/AUS" still ticked, or there is no
// display at all.
bool Form1::isUnattended() const
{
    // A tick set by hand is not enough: without -x a person is taken to be at the window, and
    // boxes wait.
    return m_start.headless || (m_endOptionGiven && EndWhenDone);
}

Form1::~Form1()
{
    for (QTimer* timer : findChildren<QTimer*>())
        timer->stop();
    // Unloading cuts the signals and abandons the transfer, so no completion reaches a window
    // being destroyed. Gaps do no harm: with slots 1 and 3 loaded, index 2 is simply passed over.
    // Element 0, the template, stays.
    for (int i = Download1.ubound(); i >= 1; --i)
        Download1.unload(i);
    m_storage.end();
    // The rule's functions hold this window's address, so leaving them installed would let the
    // next MsgBox call into a destroyed object.
    Desktop::setUnattendedRule({});
}

void Form1::setUpWindow()
{
    setupUi(this);
    // What the form cannot hold: the painted arrows, a point size with a fraction, the seconds.
    Command5->setIcon(arrowIcon(true));
    Command6->setIcon(arrowIcon(false));
    QFont helpFont = Command9->font();
    helpFont.setPointSizeF(16.2);
    Command9->setFont(helpFont);
    fillWithSeconds(Combo1);
    fillWithSeconds(Combo2);
    // Zero means no limit in Qt, so the pane does not drop old lines by itself.
    Text2->setMaximumBlockCount(0);

    setWindowIcon(mapTileIcon());
    // Fixed single border, no maximise button, centred.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // Subtracting the window's own centre gives its top left corner. An available area of 1920 by
    // 1040 at the origin has its centre at (959, 519), a window of 400 by 300 at (199, 149), so
    // the window moves to (760, 370).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void Form1::connectHandlers()
{
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &Form1::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &Form1::Command5_Click);
    connect(Command6, &QPushButton::clicked, this, &Form1::Command6_Click);
    connect(Command7, &QPushButton::clicked, this, &Form1::Command7_Click);
    connect(Command9, &QPushButton::clicked, this, &Form1::Command9_Click);
    // User choices only: selecting the stored values during start-up stores nothing.
    connect(Combo1, &QComboBox::activated, this, &Form1::Combo1_Click);
    connect(Combo2, &QComboBox::activated, this, &Form1::Combo2_Click);
    // The time-out in use follows the field, whoever changes it.
    connect(Combo1, &QComboBox::currentTextChanged, this,
            [this](const QString& seconds) { m_timeoutSeconds = seconds.toInt(); });
    // The field was filled before the connection above existed, so its present value has to be
    // read once. Text that is no number gives 0.
    m_timeoutSeconds = Combo1->currentText().toInt();
    // Unlike activated, stateChanged also fires when code changes the box, so the tick set by
    // option -x can reach the handler too.
    connect(Check1, &QCheckBox::stateChanged, this, &Form1::Check1_Click);
    connect(Check1_BServer, &QCheckBox::stateChanged, this, &Form1::Check1_BServer_Click);

    connect(Timer_FileList, &QTimer::timeout, this, &Form1::PollRequestFile);
    connect(Timer_Manager, &QTimer::timeout, this, &Form1::RebuildSlotTable);
    connect(Timer_LoadManager, &QTimer::timeout, this, &Form1::SchedulingPass);
    connect(TimerEnd, &QTimer::timeout, this, &Form1::TimerEnd_Timer);
    connect(m_logRefresh, &QTimer::timeout, this, &Form1::refreshLogView);
    connect(m_progressRefresh, &QTimer::timeout, this, &Form1::refreshProgress);
    for (QListWidget* list : {List1, List2})
        connect(list->model(), &QAbstractItemModel::rowsInserted, this, &Form1::queueTooltipRefresh);
    // The user typed into the log: the edit becomes part of it. (The pane's own refresh blocks this.)
    connect(Text2, &QPlainTextEdit::textChanged, this, &Form1::logPaneEdited);
}

QString Form1::programDir() const
{
    return Ini::AppDir;
}

QString Form1::requestFilePath() const
{
    // No separator is added here; it has to come from one of the two parts.
    return Ini::AppDir + requestFileName();
}

void Form1::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Coming to the front polls at once instead of waiting for Timer_FileList. The two flags keep
    // this out of start-up and of a program that has ended.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_end.loaded && !m_end.ended)
        PollRequestFile();
}

void Form1::closeEvent(QCloseEvent* event)
{
    endOnRequest();
    event->accept();
}

void Form1::endOnRequest()
{
    // Set before endProgram(), whose quit handler asks for the exit status. If the run has already
    // ended by itself, a later close leaves the flag alone.
    if (!m_end.ended)
        m_end.endedOnRequest = true;
    endProgram();
}

// Unloads the window: nothing runs afterwards, no timer, transfer or message box.
void Form1::endProgram()
{
    if (m_end.ended)
        return;
    // Set before the steps below, so a further call made during them returns at once.
    m_end.ended = true;
    clearErrorStatus();
    for (QTimer* timer : findChildren<QTimer*>())
        timer->stop();
    for (int i = Download1.ubound(); i >= 1; --i)
        Download1.unload(i);
    // Waits only after timers and transfers are stopped, so that they bring in no new tiles during
    // the wait.
    waitForStoredTiles();
    if (m_serverPanel.dialog)
        m_serverPanel.dialog->close();
    hide();
    // Comes last because the default handler makes the event loop return; the window itself lives
    // on until its destructor runs.
    m_end.quit();
}
