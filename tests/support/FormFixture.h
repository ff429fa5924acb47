#pragma once

#include "app/Form1.h"
#include "support/FileContent.h"
#include "support/MsgBoxResponder.h"

#include <QTemporaryDir>
#include <memory>

// What the tests see of a main window: its controls, timers and control arrays, the run-time settings
// and server lists under their names, and the handlers they drive.
class FormAccess final {
public:
    explicit FormAccess(Form1& form);
    FormAccess(const FormAccess&) = delete;
    FormAccess& operator=(const FormAccess&) = delete;

    Form1& window() const { return m_form; }

    // Controls
    QLabel* const Label5;
    QListWidget* const List1;
    QListWidget* const List2;
    QPushButton* const Command3;
    QPushButton* const Command4;
    QPushButton* const Command5;
    QPushButton* const Command6;
    QPushButton* const Command7;
    QCheckBox* const Check1;
    QCheckBox* const Check1_BServer;
    QComboBox* const Combo1;
    QComboBox* const Combo2;
    QLineEdit* const Text1;
    QPlainTextEdit* const Text2;

    // Timers and control arrays
    QTimer* const Timer_FileList;
    QTimer* const Timer_LoadManager;
    QTimer* const Timer_Manager;
    QTimer* const TimerEnd;
    ControlArray<QTimer>& TimerX;
    ControlArray<QTimer>& Timer_Kill;
    ControlArray<Download>& Download1;

    // Run-time settings and server lists
    QString& TargetDir;
    bool& EndWhenDone;
    bool& ConverterOff;
    bool& CopyLogOnExit;
    bool& GdiplusReady;
    qint16& ExitDelay;
    qint16& EndCount;
    QList<ServerEntry>& StandardServers;
    QList<ServerEntry>& PreferredServers;

    // Handlers and what the window shows of the run
    bool Form_Load() const { return m_form.Form_Load(); }
    bool hasEnded() const { return m_form.hasEnded(); }
    bool isUnattended() const { return m_form.isUnattended(); }
    ExitStatus exitStatus() const { return m_form.exitStatus(); }
    void AddLogLine(const QString& text) const { m_form.AddLogLine(text); }
    QString logText() const { return m_form.logText(); }
    void Command2_Click() const { m_form.Command2_Click(); }
    void Command5_Click() const { m_form.Command5_Click(); }
    void Command6_Click() const { m_form.Command6_Click(); }
    void Command7_Click() const { m_form.Command7_Click(); }
    void Combo1_Click() const { m_form.Combo1_Click(); }
    void Combo2_Click() const { m_form.Combo2_Click(); }
    void TimerEnd_Timer() const { m_form.TimerEnd_Timer(); }
    void TryStartExitCountdown() const { m_form.TryStartExitCountdown(); }
    void PollRequestFile() const { m_form.PollRequestFile(); }
    void RebuildSlotTable() const { m_form.RebuildSlotTable(); }
    void SchedulingPass() const { m_form.SchedulingPass(); }
    void SlotTimeout(int i) const { m_form.SlotTimeout(i); }
    void Download1_HTMLError(int i) const { m_form.Download1_HTMLError(i); }
    void Download1_HTMLNotModified(int i) const { m_form.Download1_HTMLNotModified(i); }
    void LoadServerLists() const { m_form.LoadServerLists(); }
    bool ServerLissteSave() const { return m_form.ServerLissteSave(); }
    void setRequestQuietMs(qint64 quietMs) const { m_form.setRequestQuietMs(quietMs); }
    Form1::RunView run() const { return m_form.run(); }
    ListFigures listFigures() const { return m_form.listFigures(); }
    const ServerFigures& serverFigures() const { return m_form.serverFigures(); }
    ProgressPanel* progressPanel() const { return m_form.progressPanel(); }
    TilePreview* tilePreview() const { return m_form.tilePreview(); }
    void refreshServerTooltips() const { m_form.refreshServerTooltips(); }

    // The window as a widget
    void show() const { m_form.show(); }
    void activateWindow() const { m_form.activateWindow(); }
    bool isVisible() const { return m_form.isVisible(); }
    bool isMinimized() const { return m_form.isMinimized(); }
    QString windowTitle() const { return m_form.windowTitle(); }
    QSize size() const { return m_form.size(); }
    QRect frameGeometry() const { return m_form.frameGeometry(); }
    QWidget* focusWidget() const { return m_form.focusWidget(); }
    template <class T> T findChild(const QString& name) const { return m_form.findChild<T>(name); }
    template <class T> QList<T> findChildren() const { return m_form.findChildren<T>(); }

private:
    Form1& m_form;
};

// A main window on a temporary program directory, with scripted message boxes. Files are prepared
// first, then create() builds the window and load() runs its start-up sequence.
class FormFixture final {
public:
    FormFixture();
    ~FormFixture();
    FormFixture(const FormFixture&) = delete;
    FormFixture& operator=(const FormFixture&) = delete;

    QString dir() const { return m_dir.path() + u'/'; }
    QString iniPath() const { return dir() + QStringLiteral("orvanto.INI"); }
    QString requestPath() const { return dir() + QStringLiteral("gettiles"); }

    void writeIni(const QByteArray& content) const;
    QByteArray iniContent() const;
    bool iniExists() const;
    void writeRequest(const QByteArray& content) const;
    // Writes the next request list of the running window. One written within the clock's resolution
    // of the last list would pass for it, so its time is moved past the last list's.
    bool writeNextRequest(const QByteArray& content) const;

    // The window as the program builds it without a display (before create()).
    void setHeadless(bool headless) { m_headless = headless; }
    FormAccess& create(const QString& commandLine = {});
    // create() with the command line, then the start-up sequence; returns Form_Load's result.
    bool load(const QString& commandLine = {});
    FormAccess& form() { return *m_access; }
    bool quitCalled() const { return m_quit; }

    // Runs the event loop until done() holds or timeoutMs passes; returns done().
    static bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000);

    MsgBoxResponder responder;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Form1> m_form;
    std::unique_ptr<FormAccess> m_access;
    bool m_quit = false;
    bool m_headless = false;
};

void writeFile(const QString& path, const QByteArray& content);
