/*
 * Makes a throwaway certificate authority, runs an nginx whose setup is generated for it, and
 * turns that server's access log into timing figures. makeTestAuthority supplies the certificate
 * paths that Nginx::start writes into nginx.conf together with two free ports; start then waits
 * until both ports accept. NginxClock shares only the log path with the server: begin marks the
 * log's current end, allAnswered polls what is appended after it, and figures parses those lines.
 * So begin must come before the requests to be measured, and the Nginx object must outlive its
 * clocks.
 */
#include "Nginx.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <limits>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs a command to its end; its output is appended to error when it fails.
bool runCommand(const QString& program, const QStringList& arguments, const QString& dir, QString& error)
{
    // The working directory matters to makeTestAuthority: its openssl calls pass bare names such
    // as ca.key and server.csr, which land in dir. Merged channels bring the standard error text,
    // where openssl explains a failure, into readAll below.
    QProcess process;
    process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // waitForFinished is false both when the program could not be started and when it is still
    // running after 60 s. In the second case the QProcess destructor kills it on return.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        error = program + u' ' + arguments.join(u' ') + QStringLiteral(": ") +
                QString::fromLocal8Bit(process.readAll()).trimmed() + process.errorString();
        return false;
    }
    return true;
}

// WriteOnly truncates, so an older file of this name is replaced whole. The result is false when
// the file cannot be opened or fewer bytes than given are taken.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A port no one listens on now (the kernel's choice for a bind to port 0).
int freeLoopbackPort()
{
    // The number is read back with getsockname after the bind and the socket is closed again
    // before returning, so the port is merely likely to be free, not reserved; Nginx::start copes
    // by trying again. 0 stands for failure.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Tells whether a TCP connection to this loopback port succeeds. It is closed at once with no
// request sent, and no TLS handshake is made, so the same test serves the HTTP and the HTTPS port.
bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

} // namespace

std::optional<TestAuthority> makeTestAuthority(const QString& dir, QString& error)
{
    const QDir d(dir);
    // These paths are the result; ca.key, server.csr and server.ext are working files that stay in
    // dir beside them. The order of the steps is fixed: the authority first, then the server's key
    // and request, then the signature that needs both.
    TestAuthority tls{d.filePath(QStringLiteral("ca.pem")), d.filePath(QStringLiteral("bundle.pem")),
                      d.filePath(QStringLiteral("server.pem")), d.filePath(QStringLiteral("server.key"))};
    const QString openssl = QStringLiteral("openssl");
    // ECDSA P-256, as the certificates of most public HTTPS servers today.
    const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // With -x509 openssl req writes a self-signed certificate rather than a request. CA:TRUE and
    // keyCertSign are what let a verifying client accept it as the issuer of the server
    // certificate. -nodes leaves the key without a passphrase, since nobody is there to type one.
    if (!runCommand(
            openssl,
            QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
                QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                            tls.caFile, QStringLiteral("-days"), QStringLiteral("7"), QStringLiteral("-subj"),
                            QStringLiteral("/CN=Orvanto bench test authority"), QStringLiteral("-addext"),
                            QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                            QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
            dir, error))
        return std::nullopt;
    // The server gets a key of its own and a signing request. The host names are not put in here:
    // openssl x509 -req does not copy extensions from a request by default, so they go in through
    // server.ext at the signing step.
    if (!runCommand(openssl,
                    QStringList{QStringLiteral("req")} + ecKey +
                        QStringList{QStringLiteral("-keyout"), tls.keyFile, QStringLiteral("-out"),
                                    QStringLiteral("server.csr"), QStringLiteral("-subj"),
                                    QStringLiteral("/CN=127.0.0.1")},
                    dir, error))
        return std::nullopt;
    if (!writeFile(d.filePath(QStringLiteral("server.ext")),
                   "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                   "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")) {
        error = QStringLiteral("cannot write server.ext");
        return std::nullopt;
    }
    // -CAcreateserial makes the serial number file that signing with -CA needs when there is none
    // yet.
    if (!runCommand(openssl,
                    {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                     QStringLiteral("server.csr"), QStringLiteral("-CA"), tls.caFile,
                     QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                     QStringLiteral("-out"), tls.certFile, QStringLiteral("-days"), QStringLiteral("7"),
                     QStringLiteral("-extfile"), QStringLiteral("server.ext")},
                    dir, error))
        return std::nullopt;
    // The clients verify against the whole system bundle, as for a public server: a client that
    // reads its trust store again for each connection pays for all of it, as it would in use.
    QByteArray bundle;
    // The Debian and the Red Hat place of the bundle; the first one that opens is taken. With
    // neither, bundle stays empty and the file written below holds the test authority alone.
    for (const QString& system : {QStringLiteral("/etc/ssl/certs/ca-certificates.crt"),
                                  QStringLiteral("/etc/pki/tls/certs/ca-bundle.crt")}) {
        QFile file(system);
        if (file.open(QIODevice::ReadOnly)) {
            bundle = file.readAll();
            break;
        }
    }
    QFile ca(tls.caFile);
    // The newline in between keeps the first BEGIN line of the test authority on a line of its own
    // even if the system bundle does not end in one.
    if (!ca.open(QIODevice::ReadOnly) || !writeFile(tls.bundleFile, bundle + '\n' + ca.readAll())) {
        error = QStringLiteral("cannot write %1").arg(tls.bundleFile);
        return std::nullopt;
    }
    return tls;
}

bool nginxHasTlsAndHttp2(const QString& executable, QString& error, QString& version)
{
    QProcess process;
    // nginx prints its -V text to standard error, so without merging readAll would return nothing
    // and both modules would be reported missing.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(executable, {QStringLiteral("-V")});
    if (!process.waitForFinished(10000) || process.exitCode() != 0) {
        error =
            QStringLiteral("cannot run %1 -V (scripts/install-deps installs nginx-light)").arg(executable);
        return false;
    }
    const QString text = QString::fromLocal8Bit(process.readAll());
    // From a first line "nginx version: nginx/X" the part after the first colon is kept, giving
    // "nginx/X". It is set before the module check, so the caller has it even when the result is
    // false.
    version = text.section(u'\n', 0, 0).section(u':', 1).trimmed();
    QStringList missing;
    // The configure arguments in the -V text are searched for the two flags. writeConfig depends
    // on both: without them nginx rejects its "ssl" and "http2" listen parameters and does not
    // start.
    for (const QString& module :
         {QStringLiteral("--with-http_ssl_module"), QStringLiteral("--with-http_v2_module")}) {
        if (!text.contains(module))
            missing << module;
    }
    if (!missing.isEmpty())
        error = QStringLiteral("%1 is built without %2").arg(executable, missing.join(QStringLiteral(", ")));
    return missing.isEmpty();
}

QString findNginx(const QString& given)
{
    // A given path is returned untested; a wrong one shows up in Nginx::start, when -V cannot be
    // run.
    if (!given.isEmpty())
        return given;
    const QString found = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    if (!found.isEmpty())
        return found;
    // The sbin folders are often not on an ordinary user's PATH, though the nginx in them can be
    // run by that user. An empty result means not found.
    return QStandardPaths::findExecutable(QStringLiteral("nginx"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
}

namespace {

// Each worker caches up to this many open files: within its open-file limit, with room for its
// connections, so a large tree never makes it answer 500 for want of a descriptor.
int openFileCacheSize()
{
    // nginx inherits the soft limit of this process, so it is the one that counts. A limit of
    // 65536 gives 63036, and from 102500 upwards the result stays at 100000.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 100000;
    return int(std::clamp<rlim_t>(limit.rlim_cur, 2500, 102500) - 2500);
}

} // namespace

bool Nginx::writeConfig(const TestAuthority& tls, const QList<Tree>& trees, int entries)
{
    const QDir prefix(m_prefix);
    // mkpath makes missing parents too, so this also creates the prefix folder itself. nginx does
    // not create the folder of its logs and would fail to start without it.
    for (const char* sub : {"logs", "temp"}) {
        if (!prefix.mkpath(QString::fromLatin1(sub)))
            return false;
    }
    QByteArray locations;
    for (const Tree& tree : trees) {
        // Key "s" with 8 entries gives the locations /s1/ to /s8/, which differ in URL only. Keys
        // must differ between trees, since nginx refuses a configuration with the same location
        // twice. Both the location and its alias end in a slash, so /s1/14/5/6.png maps to
        // root/14/5/6.png. The empty types block switches off the look-up by file extension, which
        // makes default_type hold for all files of the tree.
        for (int e = 1; e <= entries; ++e) {
            locations +=
                "        location /" + tree.key.toLatin1() + QByteArray::number(e) +
                "/ {\n"
                "            alias " +
                tree.root.toLocal8Bit() +
                "/;\n"
                "            types { }\n"
                "            default_type " +
                tree.mimeType.toLatin1() + ";\n" +
                (tree.directives.isEmpty() ? QByteArray() : "            " + tree.directives + '\n') +
                "        }\n";
        }
    }
    const QByteArray p = m_prefix.toLocal8Bit();
    QByteArray conf;
    // Run by root, the workers would change to nobody, who may not enter the bench's private folders.
    if (::geteuid() == 0)
        conf += "user root;\n";
    // "daemon off" keeps the nginx master as the direct child of m_process; otherwise the started
    // process would exit at once, waitListening would take that for a failure, and stop would have
    // nothing to signal. All writable paths lie under the prefix, so no root rights are needed.
    // The access log has no buffer parameter: NginxClock needs its lines in the file as requests
    // end. The order of the log_format fields is the one NginxClock::figures reads by index, so
    // the two must change together.
    conf += "daemon off;\n"
            "master_process on;\n"
            "worker_processes 4;\n"
            "pid " +
            p +
            "/nginx.pid;\n"
            "error_log " +
            p +
            "/logs/error.log warn;\n"
            "events { worker_connections 1024; }\n"
            "http {\n"
            "    client_body_temp_path " +
            p +
            "/temp/body;\n"
            "    proxy_temp_path " +
            p +
            "/temp/proxy;\n"
            "    fastcgi_temp_path " +
            p +
            "/temp/fastcgi;\n"
            "    uwsgi_temp_path " +
            p +
            "/temp/uwsgi;\n"
            "    scgi_temp_path " +
            p +
            "/temp/scgi;\n"
            // A static tile server as it is usually set up: sendfile, an open-file cache.
            "    sendfile on;\n"
            "    tcp_nopush on;\n"
            "    tcp_nodelay on;\n"
            "    open_file_cache max=" +
            QByteArray::number(openFileCacheSize()) +
            " inactive=300s;\n"
            "    keepalive_timeout 75s;\n"
            // $msec: when the answer was sent; $connection_time: how long its connection had been
            // open then; $request_time: since the request's first bytes were read.
            "    log_format bench '$msec $connection_time $request_time $connection $status "
            "$body_bytes_sent $server_protocol $request_uri';\n"
            "    access_log " +
            p +
            "/logs/access.log bench;\n"
            "    ssl_protocols TLSv1.2 TLSv1.3;\n"
            "    ssl_session_cache shared:bench:10m;\n"
            "    server {\n"
            "        listen 127.0.0.1:" +
            QByteArray::number(m_httpPort) +
            ";\n"
            "        listen 127.0.0.1:" +
            QByteArray::number(m_httpsPort) +
            " ssl http2;\n"
            "        server_name localhost 127.0.0.1;\n"
            "        ssl_certificate " +
            tls.certFile.toLocal8Bit() +
            ";\n"
            "        ssl_certificate_key " +
            tls.keyFile.toLocal8Bit() + ";\n" + locations +
            "    }\n"
            "}\n";
    return writeFile(prefix.filePath(QStringLiteral("nginx.conf")), conf);
}

bool Nginx::waitListening(int timeoutMs)
{
    // The condition also ends the wait when nginx has exited, so a bad configuration is noticed
    // without using up the timeout. That is why the state is checked once more afterwards: a true
    // result alone does not mean that nginx runs. The short sleep keeps the polling from taking a
    // whole core.
    return runUntil(
               [&] {
                   QThread::msleep(5);
                   return m_process.state() == QProcess::NotRunning ||
                          (accepts(m_httpPort) && accepts(m_httpsPort));
               },
               timeoutMs) &&
           m_process.state() == QProcess::Running;
}

bool Nginx::start(const QString& executable, const QString& prefix, const TestAuthority& tls,
                  const QList<Tree>& trees, int entries)
{
    // Set before anything else because writeConfig and accessLog both build their paths from it.
    m_prefix = prefix;
    if (!nginxHasTlsAndHttp2(executable, m_error, m_version))
        return false;
    // A port taken between the look-up and nginx's bind: another pair.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_httpPort = freeLoopbackPort();
        m_httpsPort = freeLoopbackPort();
        // The first port is already closed when the second is asked for, so the kernel may hand
        // out the same number twice; such a pair uses up an attempt.
        if (m_httpPort == 0 || m_httpsPort == 0 || m_httpPort == m_httpsPort)
            continue;
        // Written anew in each attempt because the port numbers are part of the configuration.
        if (!writeConfig(tls, trees, entries)) {
            m_error = QStringLiteral("cannot write the nginx configuration in %1").arg(prefix);
            return false;
        }
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(executable, {QStringLiteral("-p"), prefix, QStringLiteral("-c"),
                                     QDir(prefix).filePath(QStringLiteral("nginx.conf"))});
        if (m_process.waitForStarted() && waitListening(10000))
            return true;
        // A QProcess cannot be started again while it runs, so a server that came up too late is
        // ended before the next attempt. What it printed can still be read afterwards. m_error
        // keeps the text of the last failed attempt.
        stop();
        QFile log(QDir(prefix).filePath(QStringLiteral("logs/error.log")));
        m_error = QStringLiteral("nginx did not start: ") +
                  QString::fromLocal8Bit(m_process.readAll()).trimmed() +
                  (log.open(QIODevice::ReadOnly) ? u' ' + QString::fromLocal8Bit(log.readAll()).trimmed()
                                                 : QString());
    }
    return false;
}

void Nginx::stop()
{
    // Makes a repeated call harmless, such as the destructor's after a failed start.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate(); // SIGTERM: the master stops its workers and ends
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        // Waits for the killed process to be reaped, so that m_process is back in the NotRunning
        // state on return.
        m_process.waitForFinished();
    }
}

Nginx::~Nginx()
{
    stop();
}

QString Nginx::base(bool https, const QString& treeKey, int entry) const
{
    return QStringLiteral("%1://127.0.0.1:%2/%3%4/")
        .arg(https ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(https ? m_httpsPort : m_httpPort)
        .arg(treeKey)
        .arg(entry);
}

bool NginxClock::begin(int expectedAnswers)
{
    m_log.close();
    m_log.setFileName(m_nginx.accessLog());
    if (!m_log.open(QIODevice::ReadOnly))
        return false;
    // The log grows over all runs of one server, so a run is told apart by where it starts.
    // Everything before this offset belongs to earlier runs; a line of theirs that arrived later
    // would be counted in this one.
    m_offset = m_log.size();
    m_log.seek(m_offset);
    m_text.clear();
    m_expected = expectedAnswers;
    return true;
}

// Continues at the file position the last read left, so each byte is taken once; a half line is
// completed by the next call.
void NginxClock::readNew()
{
    // Written with O_APPEND, one write per line by each worker: a line is never cut, but the last
    // one may not have arrived yet.
    m_text += m_log.readAll();
}

bool NginxClock::firstRequestSeen()
{
    // Looks at the size alone and leaves the reading to readNew, which keeps the check cheap to
    // poll. nginx logs a request when it is finished, so this turns true with the first answer
    // rather than the first arrival.
    return QFileInfo(m_log.fileName()).size() > m_offset;
}

bool NginxClock::allAnswered()
{
    readNew();
    // Newlines are counted, not pieces of text, so an unfinished last line does not count yet.
    // With 0 expected answers it is true at once.
    return m_text.count('\n') >= m_expected;
}

Measured NginxClock::figures(int tiles)
{
    // Takes in lines that came after the last allAnswered, so requests beyond the expected number
    // show up in the figures.
    readNew();
    Measured m;
    m.tiles = tiles;
    double firstConnection = std::numeric_limits<double>::max();
    double lastAnswer = 0;
    QSet<QByteArray> connections;
    QMap<QByteArray, int> protocols;
    int notOk = 0;
    const QList<QByteArray> lines = m_text.split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> f = line.split(' ');
        // Skips the empty piece behind the final newline and a last line that is still incomplete.
        // The eight fields are those of the bench log format, 0 being $msec and 7 the URI.
        if (f.size() < 8)
            continue;
        const double msec = f.at(0).toDouble();
        // Answer time less the connection's age gives the moment it was accepted: 100.250 with an
        // age of 0.200 gives 100.050. Taking the least over all lines is needed because lines are
        // ordered by the end of the requests, not by their connections.
        firstConnection = std::min(firstConnection, msec - f.at(1).toDouble());
        lastAnswer = std::max(lastAnswer, msec);
        connections.insert(f.at(3));
        // A 304 counts here as well, so a revalidation run carries this note although nothing
        // failed. It goes into the note alone; ok is not touched.
        notOk += f.at(4) == "200" ? 0 : 1;
        ++protocols[f.at(6)];
        ++m.requests;
    }
    // With no request logged firstConnection is still the largest double, so the time is set to 0
    // and the epochs keep their defaults.
    m.seconds = m.requests > 0 ? lastAnswer - firstConnection : 0;
    if (m.requests > 0) {
        m.firstEpoch = firstConnection;
        m.lastEpoch = lastAnswer;
    }
    m.connections = int(connections.size());
    QStringList names;
    // One protocol is named without a count, as "HTTP/2.0"; several read "HTTP/1.1 x3, HTTP/2.0
    // x97", in the key order of the map. pngCases compares with the plain form.
    for (auto it = protocols.cbegin(); it != protocols.cend(); ++it)
        names << (protocols.size() == 1
                      ? QString::fromLatin1(it.key())
                      : QStringLiteral("%1 x%2").arg(QString::fromLatin1(it.key())).arg(it.value()));
    m.protocol = names.join(QStringLiteral(", "));
    if (notOk > 0)
        m.note = QStringLiteral("%1 answers not 200; ").arg(notOk);
    return m;
}
