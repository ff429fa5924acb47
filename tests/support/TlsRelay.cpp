/*
 * Ends TLS at a local QSslServer and pairs each client with a plain socket to the backend port.
 * relay() is wired once per direction, so bytes and closings pass both ways through the event
 * loop. listen() must come before port() and url(), as the system picks the port then.
 */
#include "support/TlsRelay.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>

namespace {

// Copies what one side receives to the other; when either side closes, the other is closed after
// it has sent what it still holds.
void relay(QTcpSocket* from, QTcpSocket* to)
{
    QObject::connect(from, &QTcpSocket::readyRead, to, [from, to] { to->write(from->readAll()); });
    QObject::connect(from, &QTcpSocket::disconnected, to, [to] { to->disconnectFromHost(); });
}

} // namespace

TlsRelay::TlsRelay(const QSslCertificate& certificate, const QSslKey& key, quint16 backendPort,
                   QObject* parent)
    : QObject(parent), m_server(new QSslServer(this)), m_backendPort(backendPort)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    m_server->setSslConfiguration(configuration);
    // With QSslServer this signal comes after the handshake, so the sockets taken in the slot
    // already deliver decrypted data.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &TlsRelay::onNewConnection);
}

bool TlsRelay::listen()
{
    return m_server->listen(QHostAddress::LocalHost);
}

quint16 TlsRelay::port() const
{
    return m_server->serverPort();
}

QString TlsRelay::url(const QString& path, const QString& host) const
{
    return QStringLiteral("https://%1:%2%3").arg(host).arg(port()).arg(path);
}

void TlsRelay::onNewConnection()
{
    while (QTcpSocket* client = m_server->nextPendingConnection()) {
        client->setParent(this);
        // Being the client's child, the backend socket is deleted with it.
        auto* backend = new QTcpSocket(client);
        relay(client, backend);
        relay(backend, client);
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        backend->connectToHost(QHostAddress::LocalHost, m_backendPort);
        // Bytes that arrived before relay() was connected raise no new readyRead. The write
        // follows connectToHost() because an unconnected socket refuses it, while a connecting one
        // buffers it.
        if (client->bytesAvailable() > 0)
            backend->write(client->readAll());
    }
}
