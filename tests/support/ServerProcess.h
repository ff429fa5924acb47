#pragma once

#include <QProcess>
#include <QString>

// Waits until process, just started, accepts connections on the loopback port. False when it ended
// first or did not accept within 20 s; whyNot then says so, naming the server as name.
bool waitUntilAccepting(QProcess& process, quint16 port, const QString& name, QString* whyNot);
