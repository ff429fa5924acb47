#pragma once

#include <QProcess>
#include <QString>
#include <QTest>

// An anonymous FTP server on 127.0.0.1 serving one folder, run from Debian's python3-pyftpdlib.
class FtpServer final {
public:
    enum class Behaviour {
        Normal,
        WithholdFinalReply, // sends a file's data, never its "226 Transfer complete"
        IgnoreQuit,         // neither answers QUIT nor closes the connection
        AnswerEpsvAhead,    // sends each "226" together with its answer to the EPSV that follows, so
                            // the answer waits before the client reads: a fast server's, made certain
    };

    FtpServer() = default;
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    // Starts serving dir and waits until the server accepts connections. On failure returns false
    // and sets whyNot; unavailable() then tells whether pyftpdlib is simply not installed.
    bool start(const QString& dir, QString* whyNot, Behaviour behaviour = Behaviour::Normal);
    bool unavailable() const { return m_unavailable; }

    quint16 port() const { return m_port; }
    // "ftp://127.0.0.1:<port>" followed by path.
    QString url(const QString& path) const;

    // A loopback port that nothing listens on at the moment of the call.
    static quint16 freeLoopbackPort();

private:
    QProcess m_process;
    quint16 m_port = 0;
    bool m_unavailable = false;
};

// Inside a test function: starts ftp serving dir, skips the test where pyftpdlib is not installed and
// fails it when the server does not come up.
#define START_FTP_SERVER(ftp, dir, behaviour)                                                                \
    do {                                                                                                     \
        QString whyNot_;                                                                                     \
        if (!(ftp).start((dir), &whyNot_, (behaviour))) {                                                    \
            if ((ftp).unavailable())                                                                         \
                QSKIP(qPrintable(whyNot_));                                                                  \
            QFAIL(qPrintable(whyNot_));                                                                      \
        }                                                                                                    \
    } while (false)
