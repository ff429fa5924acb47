#include "app/Form1.h"

#include "app/ProgressPanel.h"
#include "app/TilePreview.h"
#include "app/Desktop.h"
#include "app/WindowIcon.h"
#include "core/transfer/Download.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLockFile>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "app/Form2.h"
#include "core/config/Ini.h"

namespace {

QTimer* makeTimer(QObject* parent, int interval, const char* name, bool singleShot = false)
{
    auto* timer = new QTimer(parent);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(interval);
    timer->setSingleShot(singleShot);
    return timer;
}

QIcon arrowIcon(bool down)
{
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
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
    return QIcon(pixmap);
}

QLabel* boldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QComboBox* secondsCombo(QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setEditable(false); // only the list items 1 to 60
    for (int s = 1; s <= 60; ++s)
        combo->addItem(QString::number(s));
    combo->setMaxVisibleItems(15);
    return combo;
}

} // namespace

Form1::Form1(StartInfo start, QWidget* parent)
    : QMainWindow(parent), TimerX(this, QStringLiteral("TimerX"),
                                  [](int) {
                                      auto* timer = new QTimer;
                                      timer->setInterval(1);
                                      return timer;
                                  }),
      Timer_Kill(this, QStringLiteral("Timer_Kill"),
                 [](int) {
                     auto* timer = new QTimer;
                     timer->setInterval(4000);
                     timer->setSingleShot(true);
                     return timer;
                 }),
      Download1(this, QStringLiteral("Download1"), [](int) { return new Download; }),
      m_start(std::move(start))
{
    m_quit = [] { QCoreApplication::exit(0); };
    buildWindow();

    Timer_FileList = makeTimer(this, 500, "Timer_FileList");
    Timer_LoadManager = makeTimer(this, 20, "Timer_LoadManager");
    Timer_Manager = makeTimer(this, 10, "Timer_Manager", true);
    TimerEnd = makeTimer(this, 1000, "TimerEnd");
    m_logRefresh = makeTimer(this, 100, "logRefresh", true);
    m_progressRefresh = makeTimer(this, 250, "progressRefresh");

    // Template elements; they never belong to a slot.
    TimerX.load(0);
    Timer_Kill.load(0);
    Download1.load(0);

    nameControls();
    connectHandlers();
    Desktop::setDialogParent(this);
}

Form1::~Form1()
{
    for (QTimer* timer : findChildren<QTimer*>())
        timer->stop();
    for (int i = Download1.ubound(); i >= 1; --i)
        Download1.unload(i);
    Desktop::setUnattendedNoticeSink({});
    delete m_instanceLock;
}

void Form1::buildWindow()
{
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(8, 6, 8, 8);
    column->setSpacing(4);

    Label1 = boldLabel(QStringLiteral("Standard Server "), central);
    List1 = new QListWidget(central);
    Command3 = new QPushButton(QStringLiteral("Server &hinzufügen"), central);
    Command4 = new QPushButton(QStringLiteral("&Lösche Server"), central);
    Command4->setToolTip(QStringLiteral("Ausgewählte Standart-Server löschen"));
    Command5 = new QPushButton(central);
    Command5->setIcon(arrowIcon(true));
    Command5->setToolTip(QStringLiteral("Markierten Server nach 'Bevorzugte Server' verschieben"));
    Command6 = new QPushButton(central);
    Command6->setIcon(arrowIcon(false));
    Command6->setToolTip(QStringLiteral("Markierten Server nach 'Standart Server' verschieben"));
    Line1 = new QFrame(central);
    Line1->setFrameShape(QFrame::HLine);
    Line1->setFrameShadow(QFrame::Sunken);
    Label2 = boldLabel(QStringLiteral("Bevorzugte Server "), central);
    List2 = new QListWidget(central);
    Command7 = new QPushButton(QStringLiteral("&Lösche Server"), central);
    Command7->setToolTip(QStringLiteral("Ausgewählte Bevorzugte-Server löschen"));
    for (QListWidget* list : {List1, List2})
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    const int buttonWidth = 130;
    for (QPushButton* button : {Command3, Command4, Command5, Command6, Command7})
        button->setFixedWidth(buttonWidth);

    auto* lists = new QGridLayout;
    lists->setHorizontalSpacing(8);
    lists->setVerticalSpacing(4);
    lists->addWidget(Label1, 0, 0);
    lists->addWidget(List1, 1, 0, 3, 1);
    lists->addWidget(Command3, 1, 1);
    lists->addWidget(Command4, 2, 1);
    lists->addWidget(Command5, 3, 1, Qt::AlignBottom);
    lists->addWidget(Line1, 4, 0, 1, 2);
    lists->addWidget(Label2, 5, 0);
    lists->addWidget(List2, 6, 0, 3, 1);
    lists->addWidget(Command6, 6, 1, Qt::AlignTop);
    lists->addWidget(Command7, 7, 1, Qt::AlignTop);
    lists->setRowStretch(8, 1);
    column->addLayout(lists, 1);

    Check1_BServer = new QCheckBox(QStringLiteral("Nur Bevorzugte Server verwenden"), central);
    Command9 = new QPushButton(QStringLiteral("?"), central);
    QFont helpFont(QStringLiteral("Arial"));
    helpFont.setPointSizeF(16.2);
    helpFont.setBold(true);
    Command9->setFont(helpFont);
    Command9->setFixedSize(30, 30);
    auto* checkRow = new QHBoxLayout;
    checkRow->addWidget(Check1_BServer);
    checkRow->addStretch(1);
    checkRow->addWidget(Command9);
    column->addLayout(checkRow);

    buildSettingsRows(column);

    Command2 = new QPushButton(QStringLiteral("Log Kopieren"), central);
    Text1 = new QLineEdit(central);
    Text1->setReadOnly(true);
    Text1->setToolTip(QStringLiteral("Zielpath für Karten"));
    auto* targetRow = new QHBoxLayout;
    targetRow->addWidget(Command2);
    targetRow->addWidget(Text1, 1);
    column->addLayout(targetRow);

    Text2 = new QPlainTextEdit(central);
    Text2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text2->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text2->setMaximumBlockCount(0);
    Text2->setMinimumHeight(110);
    Text2->setTabChangesFocus(true); // Tab moves on, as from every other control
    m_tilePreview = new TilePreview(central);
    auto* logRow = new QHBoxLayout;
    logRow->addWidget(Text2, 1);
    logRow->addWidget(m_tilePreview);
    column->addLayout(logRow, 1);
    m_progressPanel = new ProgressPanel(central);
    column->addWidget(m_progressPanel);

    Picture2 = new QLabel(central);
    Picture2->setFixedSize(208, 208); // 3120 twips
    Picture2->hide();

    setWindowIcon(mapTileIcon());
    // 9696 x 7128 twips; fixed single border, no maximise button, centred.
    setFixedSize(646, 475);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void Form1::buildSettingsRows(QVBoxLayout* column)
{
    QWidget* central = centralWidget();
    Label3 = new QLabel(QStringLiteral("Wartezeit bis Downloads abbruch (Sec.):"), central);
    Combo1 = secondsCombo(central);
    Label4 = new QLabel(QStringLiteral("Sekunden"), central);
    Label5 = new QLabel(QStringLiteral("AUS"), central);
    Label5->setAlignment(Qt::AlignCenter);
    Label5->setToolTip(QStringLiteral("Beenden Countdown"));
    Label5->setMinimumWidth(60);
    Label5->setFrameShape(QFrame::StyledPanel);
    Label9 = new QLabel(QStringLiteral("Wartezeit bis Prog beenenden nach Downloadende:"), central);
    Combo2 = secondsCombo(central);
    Label8 = new QLabel(QStringLiteral("Sekunden"), central);
    Check1 = new QCheckBox(QStringLiteral("Beenden EIN/AUS"), central);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->addWidget(Label3, 0, 0);
    grid->addWidget(Combo1, 0, 1);
    grid->addWidget(Label4, 0, 2);
    grid->addWidget(Label5, 0, 3);
    grid->addWidget(Label9, 1, 0);
    grid->addWidget(Combo2, 1, 1);
    grid->addWidget(Label8, 1, 2);
    grid->addWidget(Check1, 1, 3);
    grid->setColumnStretch(4, 1);
    column->addLayout(grid);
}

// The controls carry their names, so ControlExists finds them as it finds the array elements.
void Form1::nameControls()
{
    const std::pair<QObject*, const char*> controls[] = {
        {Label1, "Label1"},
        {List1, "List1"},
        {Command3, "Command3"},
        {Command4, "Command4"},
        {Command5, "Command5"},
        {Command6, "Command6"},
        {Line1, "Line1"},
        {Label2, "Label2"},
        {List2, "List2"},
        {Command7, "Command7"},
        {Check1_BServer, "Check1_BServer"},
        {Command9, "Command9"},
        {Label3, "Label3"},
        {Combo1, "Combo1"},
        {Label4, "Label4"},
        {Label5, "Label5"},
        {Label9, "Label9"},
        {Combo2, "Combo2"},
        {Label8, "Label8"},
        {Check1, "Check1"},
        {Command2, "Command2"},
        {Text1, "Text1"},
        {Text2, "Text2"},
        {Picture2, "Picture2"},
    };
    for (const auto& [control, name] : controls)
        control->setObjectName(QString::fromLatin1(name));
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
    connect(Text2, &QPlainTextEdit::textChanged, this, [this] { m_log.replaceByEdit(Text2->toPlainText()); });
}

QString Form1::programDir() const
{
    return Ini::AppDir;
}

QString Form1::requestFilePath() const
{
    return Ini::AppDir + QStringLiteral("gettiles");
}

void Form1::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_loaded && !m_ended)
        PollRequestFile();
}

void Form1::closeEvent(QCloseEvent* event)
{
    endProgram();
    event->accept();
}

// Unloads the window: nothing runs afterwards, no timer, transfer or message box.
void Form1::endProgram()
{
    if (m_ended)
        return;
    m_ended = true;
    for (QTimer* timer : findChildren<QTimer*>())
        timer->stop();
    for (int i = Download1.ubound(); i >= 1; --i)
        Download1.unload(i);
    if (m_serverPanel.dialog)
        m_serverPanel.dialog->close();
    hide();
    m_quit();
}
