#pragma once

#include <QJsonObject>
#include <QLocalServer>
#include <QObject>
#include <functional>

class QLocalSocket;

// The program's end of the test driver: a local socket server that reads one JSON object per line
// ({"op": ..., "item": ..., ...}) and answers one per line ({"ok": true, "value": ...} or
// {"ok": false, "error": "..."}), in order. Every operation runs on the GUI thread; waits keep
// their answer until their condition holds or their time limit passes, and never block the
// program's event loop.
class UiDriverServer : public QObject {
    Q_OBJECT
public:
    explicit UiDriverServer(QObject* parent = nullptr);
    bool listen(const QString& path);
    QString errorString() const { return m_server.errorString(); }

    using Reply = std::function<void(const QJsonObject&)>;

private:
    void accept();
    void readFrom(QLocalSocket* socket);
    void runNext(QLocalSocket* socket);
    void handle(const QJsonObject& request, const Reply& reply);

    QLocalServer m_server;
};
