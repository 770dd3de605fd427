/*
 * Answers JSON requests that arrive as lines on a local socket, one at a time for each connection.
 * Arriving data goes through readFrom to runNext, which takes one line, marks the socket busy and
 * passes the parsed object to handle. There the request either runs as a command at once or
 * becomes a PropertyWait that holds the reply. The reply writes the answer, clears the mark and
 * queues runNext again, so lines already buffered are served without another readyRead.
 */
#include "uidriverserver.h"

#include "propertywait.h"
#include "uidrivercommands.h"

#include <QJsonDocument>
#include <QLocalSocket>
#include <QPointer>

namespace {
// Set on a socket while one of its requests is being answered (a wait): the lines that follow
// stay in the socket's buffer until then, so that answers keep the order of the requests.
const char* const kBusyProperty = "_velmorauidriver_busy";
} // namespace

UiDriverServer::UiDriverServer(QObject* parent)
    : QObject(parent)
{
    // Only the user who runs the program may drive it (the socket also lies in a 0700 folder).
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &UiDriverServer::accept);
}

bool UiDriverServer::listen(const QString& path)
{
    return !path.isEmpty() && m_server.listen(path);
}

void UiDriverServer::accept()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        // Moves ownership from m_server to this object; a disconnect deletes the socket earlier.
        socket->setParent(this);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Lines may have arrived before readyRead was connected, and the signal would not come
        // again for them.
        readFrom(socket);
    }
}

void UiDriverServer::readFrom(QLocalSocket* socket)
{
    if (!socket->property(kBusyProperty).toBool())
        runNext(socket);
}

void UiDriverServer::runNext(QLocalSocket* socket)
{
    // Half a line stays in the buffer with the socket not marked; the readyRead for its rest leads
    // back here.
    if (!socket->canReadLine())
        return;
    const QByteArray line = socket->readLine();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    QPointer<QLocalSocket> alive(socket);
    // A line that is no object gives an undefined id here, and inserting an undefined value adds
    // no key, so that answer carries no id.
    const QJsonValue id = document.object().value(QStringLiteral("id"));
    socket->setProperty(kBusyProperty, true);
    // A wait may outlive its connection, hence the guarded pointer. The next runNext is queued,
    // not called, so that many buffered requests do not nest inside each other's replies.
    const Reply reply = [this, alive, id](const QJsonObject& answer) {
        if (!alive)
            return;
        QJsonObject out = answer;
        out.insert(QStringLiteral("id"), id);
        alive->write(QJsonDocument(out).toJson(QJsonDocument::Compact) + '\n');
        alive->flush();
        alive->setProperty(kBusyProperty, false);
        // The next request may already wait in the buffer.
        QMetaObject::invokeMethod(
            this,
            [this, alive] {
                if (alive)
                    runNext(alive);
            },
            Qt::QueuedConnection);
    };
    // Valid JSON such as [1] is refused too: the operations take an object.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        reply(
            UiDriverCommands::failed(QStringLiteral("not a JSON object: %1").arg(parseError.errorString())));
        return;
    }
    handle(document.object(), reply);
}

void UiDriverServer::handle(const QJsonObject& request, const Reply& reply)
{
    const QString op = request.value(QStringLiteral("op")).toString();
    const QString item = request.value(QStringLiteral("item")).toString();
    // A missing timeout, or one that is not a whole number, becomes 5000.
    const int timeout = request.value(QStringLiteral("timeout")).toInt(5000);
    if (op == QLatin1String("waitFor")) {
        new PropertyWait(item, request.value(QStringLiteral("name")).toString(),
            request.value(QStringLiteral("value")), timeout, reply);
        return;
    }
    if (op == QLatin1String("waitForItem")) {
        new PropertyWait(item, QString(), QJsonValue(), timeout, reply);
        return;
    }
    using Command = QJsonObject (*)(const QJsonObject&);
    static const QHash<QString, Command> commands = {
        { QStringLiteral("property"), &UiDriverCommands::property },
        { QStringLiteral("setProperty"), &UiDriverCommands::setProperty },
        { QStringLiteral("click"), &UiDriverCommands::click },
        { QStringLiteral("hover"), &UiDriverCommands::hover },
        { QStringLiteral("typeText"), &UiDriverCommands::typeText },
        { QStringLiteral("typeKeys"), &UiDriverCommands::typeKeys },
        { QStringLiteral("shownTexts"), &UiDriverCommands::shownTexts },
        { QStringLiteral("drag"), &UiDriverCommands::drag },
        { QStringLiteral("grab"), &UiDriverCommands::grab },
        { QStringLiteral("count"), &UiDriverCommands::count },
        { QStringLiteral("rect"), &UiDriverCommands::rect },
    };
    // An op not in the table, or none at all, gives a null pointer. A new immediate operation
    // needs its entry above.
    const Command command = commands.value(op);
    reply(command ? command(request)
                  : UiDriverCommands::failed(QStringLiteral("unknown operation \"%1\"").arg(op)));
}
