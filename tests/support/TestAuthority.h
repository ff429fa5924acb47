#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

// A certificate authority made for one test with the openssl command: its key, its certificate and
// the server certificates it signs live in a temporary folder that goes away with the object.
class TestAuthority final {
public:
    struct Identity {
        QSslCertificate certificate;
        QSslKey key;
    };

    TestAuthority() = default;
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    // The openssl command, empty when it is not installed.
    static QString opensslProgram();

    // Makes the authority's key and self-signed certificate. False on failure (see error()).
    bool create(const QString& commonName);
    // A server key and certificate signed by this authority for the subjectAltName entries given
    // ("IP:127.0.0.1", "DNS:localhost"). Empty on failure (see error()).
    std::optional<Identity> issue(const QStringList& altNames);

    // The authority's certificate as a PEM file: a CA bundle holding only this authority.
    QString certificateFile() const { return m_dir.filePath(QStringLiteral("ca.pem")); }
    const QString& error() const { return m_error; }

private:
    bool run(const QStringList& arguments);

    QTemporaryDir m_dir;
    QString m_error;
    int m_issued = 0;
};
