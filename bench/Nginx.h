#pragma once

// A real nginx for the 0 ms cases, started by the bench without root: its configuration, pid, logs
// and temporary folders all lie in one prefix folder. A test certificate authority made with
// openssl signs its certificate for 127.0.0.1 and localhost. nginx has no clock a client can ask, so
// NginxClock reads its access log: each request's line carries $msec (when it was answered) and
// $connection_time (how long its connection had been open then).

#include "Clients.h"

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QString>
#include <optional>

struct TestAuthority {
    QString caFile;     // the test authority alone
    QString bundleFile; // the system's bundle with the test authority added: what both clients trust
    QString certFile;   // nginx's certificate (SAN IP:127.0.0.1, DNS:localhost), signed by the authority
    QString keyFile;
};
// Made with the openssl command in dir; error says why when nothing is returned.
std::optional<TestAuthority> makeTestAuthority(const QString& dir, QString& error);

// nginx on two free loopback ports: plain HTTP/1.1, and TLS with HTTP/2 offered (ALPN). Tree t (the
// tile folders given to start) is served under /tKEY1/ ... /tKEYN/, one prefix per server entry, all
// aliasing the same folder.
class Nginx final {
public:
    struct Tree {
        QString key;           // "s" gives /s1/, /s2/ ...
        QString root;          // folder holding zoom/x/y.png
        QString mimeType;      // sent as Content-Type
        QByteArray directives; // further lines of its locations, e.g. "expires 1d;"
    };
    bool start(const QString& executable, const QString& prefix, const TestAuthority& tls,
               const QList<Tree>& trees, int entries);
    ~Nginx();
    void stop();

    // Server entry `entry` (1 ... entries) of the tree with this key, ending in '/'.
    QString base(bool https, const QString& treeKey, int entry) const;
    QString accessLog() const { return m_prefix + QStringLiteral("/logs/access.log"); }
    QString error() const { return m_error; }
    QString version() const { return m_version; }

private:
    bool writeConfig(const TestAuthority& tls, const QList<Tree>& trees, int entries);
    bool waitListening(int timeoutMs);

    QProcess m_process;
    QString m_prefix;
    QString m_error;
    QString m_version;
    int m_httpPort = 0;
    int m_httpsPort = 0;
};

// Checks that the nginx executable has the TLS and HTTP/2 modules (nginx -V); error says why not.
bool nginxHasTlsAndHttp2(const QString& executable, QString& error, QString& version);
// The nginx named by --nginx, else the one on PATH or in /usr/sbin.
QString findNginx(const QString& given);

class NginxClock final : public ServerClock {
public:
    explicit NginxClock(const Nginx& nginx) : m_nginx(nginx) {}
    bool begin(int expectedAnswers) override;
    bool firstRequestSeen() override;
    bool allAnswered() override;
    // From the first connection accepted to the last answer; protocols and connections seen.
    Measured figures(int tiles) override;

private:
    void readNew();

    const Nginx& m_nginx;
    QFile m_log;
    qint64 m_offset = 0;
    QByteArray m_text; // the log lines of this run
    int m_expected = 0;
};
