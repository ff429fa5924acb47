#pragma once

// The sample tile server (build/tools/tileserver/orvanto-tileserver), driven through its control
// commands, and its clock: first request to last answer of a run, on the server's own clock.

#include "BenchSupport.h"
#include "Clients.h"

#include <QProcess>
#include <QStringList>

class TileServer final {
public:
    bool start(const QString& program, const QStringList& arguments);
    ~TileServer();

    // Server entry `server` of the route with latencyMs, ending in '/'.
    QString base(int latencyMs, int server) const;
    void command(const QByteArray& line) { m_process.write(line + '\n'); }

    // The next line that begins with prefix; lines before it are dropped.
    std::optional<QString> waitFor(const QString& prefix, int timeoutMs);
    // A line that has arrived already, without waiting.
    std::optional<QString> take(const QString& prefix);
    QHash<QString, double> stats();
    // Renders these tiles (PNG) ahead, so that a run measures the client, not the painting.
    bool warm(const QList<Tile>& tiles);

private:
    QProcess m_process;
    QStringList m_lines;
    int m_port = 0;
};

class TileServerClock final : public ServerClock {
public:
    explicit TileServerClock(TileServer& server) : m_server(server) {}
    bool begin(int expectedAnswers) override;
    bool firstRequestSeen() override;
    bool allAnswered() override;
    Measured figures(int tiles) override;

private:
    TileServer& m_server;
    std::optional<QString> m_done;
};
