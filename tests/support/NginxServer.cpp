/*
 * Runs a private nginx for a test. start() picks a free loopback port, fills in the configuration
 * template, launches the process and waits until it accepts connections. url() and accessLog()
 * build on the port and prefix folder used there, so they are of use only after start() has
 * succeeded.
 */
#include "support/NginxServer.h"

#include "support/FileContent.h"
#include "support/FtpServer.h"
#include "support/ServerProcess.h"

#include <QFile>
#include <QStandardPaths>

namespace {

// An ordinary user's PATH often lacks the sbin folders, so they are searched second. Empty when
// neither search finds nginx.
QString nginxExecutable()
{
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    if (!onPath.isEmpty())
        return onPath;
    return QStandardPaths::findExecutable(QStringLiteral("nginx"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
}

// Everything nginx writes stays below @PREFIX@; the temporary folders are made at its start.
constexpr const char* configurationTemplate = R"(daemon off;
master_process off;
worker_processes 1;
pid @PREFIX@/nginx.pid;
error_log @PREFIX@/error.log;
events { worker_connections 256; }
http {
  log_format status '$status $uri';
  access_log @PREFIX@/access.log status;
  client_body_temp_path @PREFIX@/temp-body;
  proxy_temp_path @PREFIX@/temp-proxy;
  fastcgi_temp_path @PREFIX@/temp-fastcgi;
  uwsgi_temp_path @PREFIX@/temp-uwsgi;
  scgi_temp_path @PREFIX@/temp-scgi;
  types { image/png png; }
  server {
    listen 127.0.0.1:@PORT@;
    root @ROOT@;
  }
}
)";

QByteArray configuration(const QString& prefix, const QString& root, quint16 port)
{
    // Paths go in as file system bytes, so names outside ASCII reach nginx in the form the system
    // uses.
    return QByteArray(configurationTemplate)
        .replace("@PREFIX@", QFile::encodeName(prefix))
        .replace("@ROOT@", QFile::encodeName(root))
        .replace("@PORT@", QByteArray::number(port));
}

} // namespace

NginxServer::~NginxServer()
{
    // The process has to end here, before the m_prefix member removes the folder nginx writes to.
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
        // Set on this path alone, so START_NGINX skips for a missing program and fails for every
        // other reason.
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
    // Closing writes out the buffered text, which nginx reads as soon as it starts.
    file.close();
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(prefix + QStringLiteral("/stderr.log"));
    // The -e option covers messages from before nginx has read error_log in the configuration.
    m_process.start(nginx, {QStringLiteral("-p"), prefix + u'/', QStringLiteral("-c"), conf,
                            QStringLiteral("-e"), prefix + QStringLiteral("/error.log")});
    if (!m_process.waitForStarted(10000)) {
        *whyNot = QStringLiteral("cannot start %1: %2").arg(nginx, m_process.errorString());
        return false;
    }
    if (waitUntilAccepting(m_process, m_port, QStringLiteral("nginx"), whyNot))
        return true;
    // The wait only knows that nginx did not come up; its own reason stands in the log.
    if (const QByteArray log = readFile(prefix + QStringLiteral("/error.log")); !log.isEmpty())
        *whyNot += QStringLiteral(": ") + QString::fromLocal8Bit(log);
    return false;
}

QString NginxServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

QByteArrayList NginxServer::accessLog() const
{
    QByteArrayList lines = readFile(m_prefix.path() + QStringLiteral("/access.log")).split('\n');
    // Each entry ends with a line feed, so "200 /a\n" splits into "200 /a" and an empty piece,
    // which is dropped. An empty log likewise gives no lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
