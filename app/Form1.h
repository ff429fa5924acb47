#pragma once

#include "app/ControlArray.h"
#include "app/RequestIntake.h"
#include "app/RunEnd.h"
#include "app/ServerListEditor.h"
#include "app/ServerPanel.h"
#include "app/TileStorage.h"
#include "core/fetch/RequestFile.h"
#include "core/fetch/RunLedger.h"
#include "core/fetch/Scheduling.h"
#include "core/fetch/SlotOutcomes.h"
#include "core/fetch/SlotTable.h"
#include "core/io/InstanceLock.h"
#include "core/progress/ListProgress.h"
#include "core/servers/ServerEdit.h"
#include "core/servers/ServerList.h"
#include "core/text/LogText.h"
#include "ui_Form1.h"

#include <QDateTime>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class Download;
class Form2;
class TileWriter;
struct StoredTile;

// What the platform tells the program about its start.
struct StartInfo {
    QString executablePath; // the running executable; its directory is the program directory
    QString commandLine;    // the command-line text without the program's name
    bool headless = false;  // no display: nobody sees the window or answers a box
};

// The main window: its widgets come from Form1.ui, under their control names. It owns the timers, the
// control arrays, the handlers and the program-wide state named for it. Each subsystem's own
// bookkeeping is a struct of its own; its decisions are functions of the core library. The handlers are
// implemented one file per subsystem.
class Form1 final : public QMainWindow, private Ui::Form1, private ServerListEditor {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Form1)

public:
    explicit Form1(StartInfo start, QWidget* parent = nullptr);
    ~Form1() override;

    // Start-up sequence. False when the program must end at once (another copy runs here).
    bool Form_Load();

    // How the program ends; tests replace it to keep their own process.
    void setQuitHandler(std::function<void()> quit) { m_end.quit = std::move(quit); }
    bool hasEnded() const { return m_end.ended; }
    bool isUnattended() const;
    // The exit status the run ends with; a run the user or a signal ends counts as done.
    ExitStatus exitStatus() const;
    // Ends the program as closing the window does (a signal, the window's close button).
    void endOnRequest();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The tests' one view of the window's members (tests/support/FormFixture.h).
    friend class FormAccess;

    // Log pane
    void AddLogLine(const QString& text);
    void addLogLineWithFinalBreak(const QString& text);
    QString logText() const { return m_log.text(); }
    void Command2_Click();

    // Settings panel and exit countdown
    void Combo1_Click();
    void Combo2_Click();
    void Check1_Click();
    void Check1_BServer_Click();
    void TimerEnd_Timer();
    void TryStartExitCountdown();

    // Command line
    void handleCommandToken(const QString& token);
    void Command9_Click();

    // Request file and scheduler
    void PollRequestFile();
    void RebuildSlotTable();
    void SchedulingPass();
    void StartSlot(int i);
    void SlotTimeout(int i);

    // Completion handling and tile storage
    void Download1_HTMLComplete(int i, const QByteArray& data);
    void Download1_HTMLError(int i);
    void Download1_HTMLNotModified(int i);
    bool FolderExists(const QString& path) const;
    // Creates the folders of path up to its last "/". Returns true on FAILURE, after its own box;
    // false when path is empty or the folders exist afterwards.
    bool MakePathX(const QString& path);

    // Server lists, panel and dialog
    // linesLogged, kept across the retries of the step: lines below it have had their entries logged.
    void LoadServerLists(qsizetype* linesLogged = nullptr);
    bool ServerLissteSave();
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();
    void Command6_Click();
    void Command7_Click();
    // Prepares the add-server dialog; Command3_Click shows it. Null while one is already open.
    Form2* prepareForm2();

    // Run-time settings
    QString TargetDir;
    bool EndWhenDone = false;
    bool ConverterOff = false;
    bool CopyLogOnExit = false;
    bool GdiplusReady = false;
    qint16 ExitDelay = 0;
    qint16 EndCount = 0;
    int m_timeoutSeconds = 0; // the transfer time-out Combo1 shows, kept as the field changes
    QStringList CommandTokens;

    // Server lists
    QList<ServerEntry> StandardServers;
    QList<ServerEntry> PreferredServers;

    // What tests and the window's readers see of the run: its lists and the slot table.
    struct RunView {
        const RunLedger& ledger;
        const QList<ServerEntry>& slotTable;
        const QDateTime& lastListTime;
    };
    RunView run() const { return {m_ledger, SlotTable, LastListTime}; }

    // Timers
    QTimer* Timer_FileList;
    QTimer* Timer_LoadManager;
    QTimer* Timer_Manager;
    QTimer* TimerEnd;

    // Control arrays of the transfer slots
    ControlArray<QTimer> TimerX;
    ControlArray<QTimer> Timer_Kill;
    ControlArray<Download> Download1;

    QString requestFilePath() const;
    // How long the request file must stay unchanged after its writer closed it before it is read;
    // the poll interval unless a test sets another.
    void setRequestQuietMs(qint64 quietMs);
    QString programDir() const;

    // Progress of the current list, figures of each server entry, the tile stored last. The view is
    // refreshed a few times per second while a list runs; the handlers only count.
    ListFigures listFigures() const { return m_figures.list.figures; }
    const ServerFigures& serverFigures() const { return m_figures.servers; }
    ProgressPanel* progressPanel() const { return listProgress; }
    TilePreview* tilePreview() const { return lastTile; }
    void refreshProgress();
    void refreshServerTooltips();

    // ServerListEditor, for the add-server dialog
    QList<ServerEntry>& servers(Kind kind) override;
    QListWidget* listBox(Kind kind) override;
    bool saveServerLists() override { return ServerLissteSave(); }
    QWidget* centreWindow() override { return this; }

    void setUpWindow();
    void connectHandlers();
    void endProgram();
    void refreshLogView();
    void logPaneEdited();
    void cutLogView();
    void scheduleLogRefresh();
    bool runStartupSteps();
    void applyTransferSettings();
    void applyCommandLine();
    InstanceLock::Result takeInstanceLock();
    void queueSchedulingPass();
    void runSchedulingPassNow();
    RequestFileWatch& requestWatch();
    bool isFileOfListRead() const;
    QSet<QString> servedMapTypes() const;
    void askForServer(const QString& mapType);
    void endTransfer(int i);
    void waitForSocket(int i);
    void recordFailure(JobId job, quint32 server, const QString& serverUrl, const QString& answer);
    int slotJobIndex(int i) const;
    void failTransfer(int i, const QString& answer);
    enum class Trouble { PauseAsked, Transient, TimedOut };
    void meetTrouble(int i, const ServerTrouble::Verdict& verdict, const QString& answer, Trouble trouble);
    void failTimedOutTransfer(int i, const QString& answer);
    void failJob(int i, JobId job, quint32 server, const QString& serverUrl, const QString& answer);

    // Request list and scheduler state
    RunLedger m_ledger; // the lists of the run: JobQueue is its jobs()
    QDateTime LastListTime;
    QList<ServerEntry> SlotTable;
    QList<MapTypeEntry> MapTypeTable;
    bool MapTypeTableExists = false;
    QList<int> SlotJob;
    bool SlotTableBuilt = false;

    // Tile storage: a tile handed to the tile writer, until its outcome takes effect.
    using PendingStore = TileStorage::PendingStore;
    TileWriter& tileWriter();
    void storeTile(PendingStore store, const QByteArray& answer);
    void settleStore(quint64 ticket, std::function<void()> effect);
    void takeStoredTiles();
    void applyStoredTile(const PendingStore& store, const StoredTile& tile);
    void finishJob(JobId job);
    void finishJobNotStored(JobId job, const QString& reason);
    void keepUnchangedTile(int i, JobId job, quint32 server, const TileValidity& validity);
    bool keepFreshTile(int job, qint64 now);
    PassPlan planPassPastFreshTiles(BusySlots busy);
    void finishJobAfterError(int i, JobId job, int error);
    // Outcomes a slot may hold waiting for the writer before it takes no further tile.
    static constexpr int maxWaitingOutcomesPerSlot = 1024;
    bool storingKeepsUp(int i) const;
    void waitForStoredTiles();
    void removeLeftoversOnce();
    bool ensureTileDir(const QString& tileDir);
    BusySlots busySlots(int slotCount) const;
    void saveChangedLists();
    bool takeUpOutsideIniChange();
    void showServerLists(const ServerLines& lists);
    void deleteSelectedServers(QListWidget* list, QList<ServerEntry>& servers);
    void moveSelectedServers(QListWidget* from, QList<ServerEntry>& source, QListWidget* to,
                             QList<ServerEntry>& target, qint16 targetKind);
    void noteListStarted(int jobs, int refused);
    void noteTransferStarted(int i);
    void noteTransferAnswered(int i);
    void noteTileStored(quint32 server, const QString& path);
    void noteTransferFailed(int i, bool timedOut, const QString& reason);
    void noteJobCompleted();
    void noteJobGivenUp();
    void queueTooltipRefresh();
    bool listFinished() const;
    bool storesInFlight() const;
    void endListIfDone();
    void reportEndedList();
    void recordEndedList();
    void echoLogLine(const QString& text);
    bool takeUpWaitingRequestFile();

    StartInfo m_start;
    bool m_terminalProgress = false; // headless, standard error a terminal: one updating line
    RunEnd m_end;
    bool m_endOptionGiven = false;
    InstanceLock m_instanceLock;
    bool m_listSummaryWritten = false;
    quintptr m_gdiplusToken = 0;
    LogBook m_log;
    QTimer* m_logRefresh;
    RequestIntake m_intake;
    TileStorage m_storage;
    SlotOutcomes m_slotOutcomes;
    SchedulerState m_scheduler;
    ServerPanelState m_serverPanel;
    RunFigures m_figures;
    QTimer* m_progressRefresh;
};
