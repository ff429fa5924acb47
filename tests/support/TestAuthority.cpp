/*
 * Makes short-lived certificates for tests with the openssl command. create() must succeed first:
 * it writes ca.key and ca.pem to the object's temporary folder, and issue() signs with them. Each
 * issue() call works on files with a number of its own and loads the result into Qt objects. Both
 * go through run(), and a failure leaves its reason in m_error.
 */
#include "support/TestAuthority.h"

#include "support/FileContent.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {

// P-256 keys are made at once, unlike RSA keys of a comparable strength.
const QStringList newKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
const QString validDays = QStringLiteral("2");

} // namespace

QString TestAuthority::opensslProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("openssl"));
}

// Runs in the temporary folder, which is why callers pass bare file names.
bool TestAuthority::run(const QStringList& arguments)
{
    const QString program = opensslProgram();
    if (program.isEmpty()) {
        m_error = QStringLiteral("openssl is not installed");
        return false;
    }
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    // openssl reports problems on standard error; merging the channels lets readAll() put them
    // into m_error.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // waitForFinished is also false when the program could not be started, so one test covers
    // that, a time-out, a crash and an error code.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        m_error = QStringLiteral("openssl %1 failed: %2")
                      .arg(arguments.join(u' '), QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

bool TestAuthority::create(const QString& commonName)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // CA:TRUE and keyCertSign let verifiers accept this certificate as an issuer. The -nodes in
    // newKey leaves the key unencrypted, so openssl asks for no pass phrase.
    return run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + newKey +
               QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                           QStringLiteral("ca.pem"), QStringLiteral("-days"), validDays,
                           QStringLiteral("-subj"), u"/CN="_qs + commonName, QStringLiteral("-addext"),
                           QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                           QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
}

std::optional<TestAuthority::Identity> TestAuthority::issue(const QStringList& altNames)
{
    // The number advances before use and even if the call fails later, so no file name is used
    // twice. Number 1 gives server1.key, server1.csr and server1.pem with serial 1001.
    const QString stem = QStringLiteral("server%1").arg(++m_issued);
    const QString extensions = stem + QStringLiteral(".ext");
    {
        // The inner scope closes the file, and so writes it out, before openssl reads it.
        QFile file(m_dir.filePath(extensions));
        if (!file.open(QIODevice::WriteOnly)) {
            m_error = QStringLiteral("cannot write ") + file.fileName();
            return std::nullopt;
        }
        file.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                   "extendedKeyUsage=serverAuth\nsubjectAltName=" +
                   altNames.join(u',').toLatin1() + '\n');
    }
    // The first command makes the key and a signing request, the second signs that request as the
    // authority; it is not run when the first fails.
    const bool made =
        run(QStringList{QStringLiteral("req")} + newKey +
            QStringList{QStringLiteral("-keyout"), stem + QStringLiteral(".key"), QStringLiteral("-out"),
                        stem + QStringLiteral(".csr"), QStringLiteral("-subj"),
                        QStringLiteral("/CN=Orvanto test server")}) &&
        run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
             stem + QStringLiteral(".csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
             QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-set_serial"),
             QString::number(m_issued + 1000), QStringLiteral("-days"), validDays, QStringLiteral("-extfile"),
             extensions, QStringLiteral("-out"), stem + QStringLiteral(".pem")});
    if (!made)
        return std::nullopt;
    // The algorithm must match newKey, as QSslKey gives a null key for a mismatch.
    Identity identity{QSslCertificate(readFile(m_dir.filePath(stem + QStringLiteral(".pem")))),
                      QSslKey(readFile(m_dir.filePath(stem + QStringLiteral(".key"))), QSsl::Ec)};
    // openssl may succeed and Qt still be unable to load the result, which would otherwise surface
    // only in a later TLS handshake.
    if (identity.certificate.isNull() || identity.key.isNull()) {
        m_error = QStringLiteral("the server certificate or key of %1 does not load").arg(stem);
        return std::nullopt;
    }
    return identity;
}
