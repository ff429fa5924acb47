/*
 * Runs pyftpdlib in a child Python process, from a script passed on the command line. The script
 * overrides the closing of the data connection, EPSV and QUIT, and its last argument selects which
 * of them departs from the stock server. start() finds an interpreter, picks a port, launches the
 * script and waits until it accepts connections; the destructor ends the process.
 */
#include "support/FtpServer.h"

#include "support/ServerProcess.h"

#include <QHostAddress>
#include <QTcpServer>

namespace {

// The first Python interpreter that can import pyftpdlib (the system one first: a private Python
// on PATH may lack the Debian package).
QString pythonWithPyftpdlib()
{
    for (const QString& candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        QProcess probe;
        probe.start(candidate, {QStringLiteral("-c"), QStringLiteral("import pyftpdlib")});
        // A missing interpreter fails the wait, and a missing module makes Python exit with a
        // non-zero code; both lead on to the next candidate.
        if (probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0)
            return candidate;
    }
    return {};
}

// pyftpdlib's own server, with the misbehaviour named by the last argument.
constexpr const char* serverScript = R"(
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer

port, root, behaviour = int(sys.argv[1]), sys.argv[2], sys.argv[3]

class Data(DTPHandler):
    def close(self):
        final = self._resp if self._resp and self._resp[0].startswith('226') else None
        if final and behaviour in ('withhold-226', 'answer-epsv-ahead'):
            self._resp = None
        DTPHandler.close(self)
        if final and behaviour == 'answer-epsv-ahead':
            self.cmd_channel.answer_epsv_ahead(final[0])

class Control(FTPHandler):
    dtp_handler = Data
    epsv_answered = False

    # One write holds the final reply and the next EPSV's answer, with its listener already open.
    def answer_epsv_ahead(self, final):
        replies = [final]
        self.respond = lambda resp, logfun=None: replies.append(resp)
        try:
            self._make_epasv(extmode=True)
        finally:
            del self.respond
        self.push(''.join(reply + '\r\n' for reply in replies))
        self.epsv_answered = True

    def ftp_EPSV(self, line):
        if self.epsv_answered:
            self.epsv_answered = False
        else:
            FTPHandler.ftp_EPSV(self, line)

    def ftp_QUIT(self, line):
        if behaviour != 'ignore-quit':
            FTPHandler.ftp_QUIT(self, line)

authorizer = DummyAuthorizer()
authorizer.add_anonymous(root)
Control.authorizer = authorizer
FTPServer(('127.0.0.1', port), Control).serve_forever()
)";

// These strings must match the ones the script compares with. "normal" matches none of them, so
// each override then falls through to pyftpdlib's own handling.
QString behaviourName(FtpServer::Behaviour behaviour)
{
    switch (behaviour) {
    case FtpServer::Behaviour::WithholdFinalReply:
        return QStringLiteral("withhold-226");
    case FtpServer::Behaviour::IgnoreQuit:
        return QStringLiteral("ignore-quit");
    case FtpServer::Behaviour::AnswerEpsvAhead:
        return QStringLiteral("answer-epsv-ahead");
    case FtpServer::Behaviour::Normal:
        break;
    }
    return QStringLiteral("normal");
}

} // namespace

FtpServer::~FtpServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        // Killed outright, as no state of the server has to outlive it.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

quint16 FtpServer::freeLoopbackPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose a free one. The probe stops listening when it goes out of
    // scope, which frees the number for the server about to start.
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool FtpServer::start(const QString& dir, QString* whyNot, Behaviour behaviour)
{
    const QString python = pythonWithPyftpdlib();
    if (python.isEmpty()) {
        // Set only here, so that a server that is installed but does not come up fails the test
        // instead of skipping it.
        m_unavailable = true;
        *whyNot = QStringLiteral("python3-pyftpdlib is not installed");
        return false;
    }
    m_port = freeLoopbackPort();
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    // With -c, Python puts "-c" in sys.argv[0], so port, folder and behaviour arrive as argv[1] to
    // argv[3], the order the script reads them in.
    m_process.start(python, {QStringLiteral("-c"), QString::fromLatin1(serverScript), QString::number(m_port),
                             dir, behaviourName(behaviour)});
    if (!m_process.waitForStarted(10000)) {
        *whyNot = QStringLiteral("cannot start %1: %2").arg(python, m_process.errorString());
        return false;
    }
    return waitUntilAccepting(m_process, m_port, QStringLiteral("pyftpdlib"), whyNot);
}

QString FtpServer::url(const QString& path) const
{
    return QStringLiteral("ftp://127.0.0.1:%1%2").arg(m_port).arg(path);
}
