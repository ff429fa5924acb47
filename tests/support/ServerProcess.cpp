/*
 * Polls a loopback port with short-lived sockets until one connects, giving up early when the
 * process has ended.
 */
#include "support/ServerProcess.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>

bool waitUntilAccepting(QProcess& process, quint16 port, const QString& name, QString* whyNot)
{
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (process.state() == QProcess::NotRunning) {
            *whyNot = QStringLiteral("%1 ended at once (exit code %2)").arg(name).arg(process.exitCode());
            return false;
        }
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(500))
            return true;
        // Pauses up to 100 ms between attempts and lets QProcess notice an exit, which the state
        // check above then reports.
        process.waitForFinished(100);
    }
    *whyNot = QStringLiteral("%1 did not accept connections on port %2").arg(name).arg(port);
    return false;
}
