#pragma once

#include <QByteArrayList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

// A real nginx on 127.0.0.1 serving one folder as static files, with its configuration, pid, logs
// and temporary folders in a folder of its own. It runs in the foreground as one process of the
// calling user, so it needs no root. The access log holds "status uri" per request.
class NginxServer final {
public:
    NginxServer() = default;
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // Starts serving root and waits until nginx accepts connections. On failure returns false and
    // sets whyNot; unavailable() then tells whether nginx is simply not installed.
    bool start(const QString& root, QString* whyNot);
    bool unavailable() const { return m_unavailable; }

    // "http://127.0.0.1:<port>" followed by path.
    QString url(const QString& path) const;
    // The access log's lines so far, oldest first.
    QByteArrayList accessLog() const;

private:
    QTemporaryDir m_prefix;
    QProcess m_process;
    quint16 m_port = 0;
    bool m_unavailable = false;
};

// Inside a test function: starts nginx serving root, skips the test where nginx is not installed and
// fails it when the server does not come up.
#define START_NGINX(nginx, root)                                                                             \
    do {                                                                                                     \
        QString whyNot_;                                                                                     \
        if (!(nginx).start((root), &whyNot_)) {                                                              \
            if ((nginx).unavailable())                                                                       \
                QSKIP(qPrintable(whyNot_));                                                                  \
            QFAIL(qPrintable(whyNot_));                                                                      \
        }                                                                                                    \
    } while (false)
