#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// An invisible control that fetches one URL into memory. Assigning a non-empty URL to HTML starts
// the transfer and returns at once; the outcome arrives later through the event loop as exactly one
// HTMLComplete (the whole body, byte for byte) or HTMLError. Assigning a new URL while a transfer
// runs abandons it and starts the new one. Destroying the control, or abandon(), ends the running
// transfer at once and no event of it follows.
class Download final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Download)

public:
    explicit Download(QObject* parent = nullptr);
    ~Download() override;

    // Write-only property HTML: the URL to fetch. An empty value starts nothing.
    void setHTML(const QString& url);
    // The URL last assigned (for diagnostics; the property itself is write-only).
    const QString& url() const { return m_url; }

    QString tag() const { return m_tag; }
    void setTag(const QString& tag) { m_tag = tag; }

    // The body of the last completed transfer.
    const QByteArray& data() const { return m_data; }
    bool isRunning() const { return m_transfer != 0; }
    // Why the last transfer failed (libcurl's message or the HTTP status), for diagnostics.
    const QString& lastError() const { return m_lastError; }

    void abandon();

signals:
    void HTMLComplete(const QByteArray& data);
    void HTMLError();

private:
    QString m_url;
    QString m_tag;
    QByteArray m_data;
    QString m_lastError;
    quint64 m_transfer = 0;
};
