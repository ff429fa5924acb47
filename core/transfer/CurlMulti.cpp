#include "core/transfer/CurlMulti.h"

#include "core/io/DescriptorBudget.h"
#include "core/threads/HandOff.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QUrl>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr const char* defaultUserAgent = "Orvanto/" ORVANTO_VERSION;

QByteArray& userAgent()
{
    static QByteArray agent(defaultUserAgent);
    return agent;
}

// What a lane's thread, its event loop and its multi handle hold of the open files; and the most lanes.
constexpr int descriptorsPerLane = 4;
constexpr int maxLanes = 64;

CurlMulti* s_instance = nullptr;
CurlMulti::TransferId s_nextId = 1; // process-wide, so a stale id never names a later transfer

// The lane of a URL given no key: its server, as scheme, user, host and port name it.
QString serverOf(const QString& url)
{
    const QUrl parsed(url.trimmed());
    return parsed.scheme().toLower() + QStringLiteral("://") + parsed.userName() + u'@' + parsed.host() +
           u':' + QString::number(parsed.port());
}

void wake(int eventFd)
{
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = ::write(eventFd, &one, sizeof one);
}

} // namespace

// A lane's thread: its multi handle is made and freed on it, around its event loop.
class CurlMulti::LaneThread final : public QThread {
public:
    explicit LaneThread(CurlLane* lane) : m_lane(lane) { setObjectName(QStringLiteral("transfers")); }

protected:
    void run() override
    {
        m_lane->begin();
        exec();
        m_lane->end();
        handOff(m_lane); // to the thread that waits for this one and then frees the lane
    }

private:
    CurlLane* m_lane;
};

CurlMulti& CurlMulti::instance()
{
    if (!s_instance) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        s_instance = new CurlMulti;
        if (QCoreApplication* app = QCoreApplication::instance()) {
            static bool routineAdded = false;
            if (!routineAdded) {
                qAddPostRoutine(&CurlMulti::shutdown);
                routineAdded = true;
            }
            connect(app, &QCoreApplication::aboutToQuit, s_instance, &CurlMulti::shutdown);
        }
    }
    return *s_instance;
}

void CurlMulti::shutdown()
{
    if (!s_instance)
        return;
    delete std::exchange(s_instance, nullptr);
    curl_global_cleanup();
}

void CurlMulti::setUserAgent(const QByteArray& agent)
{
    const bool safe =
        std::none_of(agent.begin(), agent.end(), [](char c) { return uchar(c) < 0x20 || uchar(c) == 0x7f; });
    userAgent() = agent.isEmpty() || !safe ? QByteArray(defaultUserAgent) : agent;
}

QByteArray userAgentFor(const QString& contact)
{
    QString kept;
    for (const QChar c : contact) {
        if (c.category() != QChar::Other_Control && c != u'(' && c != u')' && c != u'\\')
            kept += c;
    }
    kept = kept.trimmed();
    if (kept.isEmpty())
        return defaultUserAgent;
    return QByteArray(defaultUserAgent) + " (+" + kept.toUtf8() + ')';
}

void CurlMulti::cancel(TransferId id)
{
    if (!s_instance)
        return;
    const Running running = s_instance->m_running.take(id);
    if (!running.lane)
        return;
    {
        const std::lock_guard lock(s_instance->m_finishedLock);
        s_instance->m_arrived.remove(id);
    }
    CurlLane* lane = running.lane;
    lane->post([lane, id] { lane->cancel(id); });
}

CurlMulti::CurlMulti() : m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    const int budget = socketBudget(openFileLimit(), openDescriptorCount());
    m_budget.socketBudget = budget;
    m_budget.heldBodiesLimit = defaultHeldBodiesLimit;
    m_maxLanes = std::clamp(budget / (4 * descriptorsPerLane), 1, maxLanes);
    m_wake = new QSocketNotifier(m_wakeFd, QSocketNotifier::Read, this);
    connect(m_wake, &QSocketNotifier::activated, this, &CurlMulti::deliverFinished);
    m_spinFds.push_back({m_wakeFd, POLLIN, 0});
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &CurlMulti::spinBeforeSleep,
                Qt::DirectConnection);
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, &CurlMulti::noteAwake,
                Qt::DirectConnection);
    }
}

// With one transfer running, its outcome may come within microseconds (a server on this machine):
// the thread looks for it for a moment before it sleeps, as a lane does for its answer.
void CurlMulti::spinBeforeSleep()
{
    if (m_running.isEmpty())
        return;
    m_sleepStartNs = monotonicNs();
    if (m_spin.worthSpinning(runningCount()))
        spinUntilReady(m_spinFds, SocketSpin::spinNs);
}

void CurlMulti::noteAwake()
{
    if (m_sleepStartNs == 0)
        return;
    m_spin.slept(monotonicNs() - m_sleepStartNs);
    m_sleepStartNs = 0;
}

// Each lane's blocking waits are cut short first, so no lane holds the end up.
CurlMulti::~CurlMulti()
{
    for (const Lane& lane : std::as_const(m_lanes))
        lane.lane->interrupt();
    for (const Lane& lane : std::as_const(m_lanes)) {
        lane.thread->quit();
        lane.thread->wait();
        takeHandOff(lane.lane);
        delete lane.thread;
        delete lane.lane;
    }
    delete m_wake;
    ::close(m_wakeFd);
}

CurlLane* CurlMulti::laneFor(const QString& url, quint64 laneKey)
{
    const QString key = laneKey != 0 ? QStringLiteral("entry %1").arg(laneKey) : serverOf(url);
    if (CurlLane* known = m_laneOfKey.value(key))
        return known;
    if (m_lanes.size() >= m_maxLanes) {
        CurlLane* shared = m_lanes.at(int(qHash(key) % size_t(m_lanes.size()))).lane;
        m_laneOfKey.insert(key, shared);
        return shared;
    }
    Lane lane;
    // Idle connections hold descriptors too: all lanes' pools together at most half the budget, so
    // transfers always find room.
    const long idle = m_budget.socketBudget / (2 * m_maxLanes);
    lane.lane = new CurlLane(m_budget, idle,
                             [this](std::vector<CurlLane::Finished>& finished) { noteFinished(finished); });
    lane.thread = new LaneThread(lane.lane);
    lane.lane->moveToThread(lane.thread);
    lane.thread->start();
    CurlLane* curl = lane.lane;
    // The lane's event loop and multi handle hold descriptors of their own.
    m_budget.socketBudget = std::max(1, m_budget.socketBudget - descriptorsPerLane);
    m_lanes.append(lane);
    m_laneOfKey.insert(key, curl);
    return curl;
}

CurlMulti::TransferId CurlMulti::start(const QString& url, QObject* owner, Completion done, int timeoutMs,
                                       const TileCondition& condition, quint64 laneKey)
{
    const TransferId id = s_nextId++;
    CurlLane* lane = laneFor(url, laneKey);
    m_running.insert(id, Running{owner, std::move(done), lane});
    lane->post([lane, id, url, timeoutMs, condition, agent = userAgent()] {
        lane->start(id, url, timeoutMs, condition, agent);
    });
    return id;
}

bool CurlMulti::takeUpArrived(TransferId id)
{
    const std::lock_guard lock(m_finishedLock);
    return m_arrived.contains(id);
}

// On a lane's thread: the outcomes wait for this thread's event loop.
void CurlMulti::noteFinished(std::vector<CurlLane::Finished>& finished)
{
    {
        const std::lock_guard lock(m_finishedLock);
        for (CurlLane::Finished& one : finished) {
            m_arrived.insert(one.id);
            m_finished.push_back(std::move(one));
        }
    }
    wake(m_wakeFd);
}

void CurlMulti::deliverFinished()
{
    quint64 count = 0;
    [[maybe_unused]] const ssize_t read = ::read(m_wakeFd, &count, sizeof count);
    std::vector<CurlLane::Finished> finished;
    {
        const std::lock_guard lock(m_finishedLock);
        finished.swap(m_finished);
    }
    for (CurlLane::Finished& one : finished) {
        {
            const std::lock_guard lock(m_finishedLock);
            m_arrived.remove(one.id);
        }
        Running running = m_running.take(one.id); // cancelled meanwhile: gone
        if (running.done && running.owner)        // an owner may go while an earlier outcome is handled
            running.done(one.id, one.result);
    }
}
