#pragma once

#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

class QSslServer;

// An HTTPS front for a loopback server: accepts TLS on 127.0.0.1 with the given certificate and key,
// and relays the decrypted bytes of each connection to a plain connection to backendPort and the
// answers back. So every route of an HttpServer is also served over HTTPS.
class TlsRelay final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TlsRelay)

public:
    TlsRelay(const QSslCertificate& certificate, const QSslKey& key, quint16 backendPort,
             QObject* parent = nullptr);

    bool listen();
    quint16 port() const;
    // "https://<host>:<port>" followed by path.
    QString url(const QString& path, const QString& host = QStringLiteral("127.0.0.1")) const;

private:
    void onNewConnection();

    QSslServer* m_server;
    quint16 m_backendPort;
};
