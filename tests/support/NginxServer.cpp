#include "support/NginxServer.h"

#include "support/FtpServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpSocket>

namespace {

QString nginxExecutable()
{
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    if (!onPath.isEmpty())
        return onPath;
    return QStandardPaths::findExecutable(QStringLiteral("nginx"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
}

QByteArray configuration(const QString& prefix, const QString& root, quint16 port)
{
    const QByteArray p = QFile::encodeName(prefix);
    QByteArray conf = "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                      "pid " + p + "/nginx.pid;\nerror_log " + p + "/error.log;\n"
                      "events { worker_connections 256; }\n"
                      "http {\n"
                      "  log_format status '$status $uri';\n"
                      "  access_log " + p + "/access.log status;\n";
    for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        conf += QByteArray("  ") + kind + "_temp_path " + p + "/temp-" + kind + ";\n";
    conf += "  types { image/png png; }\n"
            "  server {\n"
            "    listen 127.0.0.1:" + QByteArray::number(port) + ";\n"
            "    root " + QFile::encodeName(root) + ";\n"
            "  }\n"
            "}\n";
    return conf;
}

} // namespace

NginxServer::~NginxServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

bool NginxServer::start(const QString& root, QString* whyNot)
{
    const QString nginx = nginxExecutable();
    if (nginx.isEmpty()) {
        m_unavailable = true;
        *whyNot = QStringLiteral("nginx is not installed (Debian package nginx-light)");
        return false;
    }
    m_port = FtpServer::freeLoopbackPort();
    const QString prefix = m_prefix.path();
    const QString conf = prefix + QStringLiteral("/nginx.conf");
    QFile file(conf);
    if (!file.open(QIODevice::WriteOnly) || file.write(configuration(prefix, root, m_port)) < 0) {
        *whyNot = QStringLiteral("cannot write %1").arg(conf);
        return false;
    }
    file.close();
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(prefix + QStringLiteral("/stderr.log"));
    m_process.start(nginx, {QStringLiteral("-p"), prefix + u'/', QStringLiteral("-c"), conf,
                            QStringLiteral("-e"), prefix + QStringLiteral("/error.log")});
    if (!m_process.waitForStarted(10000)) {
        *whyNot = QStringLiteral("cannot start %1: %2").arg(nginx, m_process.errorString());
        return false;
    }
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (m_process.state() == QProcess::NotRunning) {
            QFile log(prefix + QStringLiteral("/error.log"));
            log.open(QIODevice::ReadOnly);
            *whyNot = QStringLiteral("nginx ended at once: ") + QString::fromLocal8Bit(log.readAll());
            return false;
        }
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(500))
            return true;
        m_process.waitForFinished(100);
    }
    *whyNot = QStringLiteral("nginx did not accept connections on port %1").arg(m_port);
    return false;
}

QString NginxServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

QByteArrayList NginxServer::accessLog() const
{
    QFile log(m_prefix.path() + QStringLiteral("/access.log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QByteArrayList lines = log.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
