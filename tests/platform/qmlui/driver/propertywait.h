#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

// Waits inside the program until an item exists and is shown, or until one of its properties
// holds a value. It checks again whenever the property's notify signal fires, and every 100 ms for
// an item that does not exist yet (no signal tells that an item appeared); it answers once, then
// deletes itself.
class PropertyWait : public QObject {
    Q_OBJECT
public:
    using Reply = std::function<void(const QJsonObject&)>;
    // An empty name waits for the item alone.
    PropertyWait(
        const QString& path, const QString& name, const QJsonValue& expected, int timeoutMs, Reply reply);

private slots:
    void check();

private:
    void finish(const QJsonObject& answer);

    QString m_path;
    QString m_name;
    QJsonValue m_expected;
    Reply m_reply;
    QTimer m_deadline;
    QTimer m_retry;
    QPointer<QObject> m_watched;
    QMetaObject::Connection m_notify;
    QString m_lastSeen;
    bool m_done = false;
};
