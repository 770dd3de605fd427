/*
 * Sends UI requests to a running program over a local socket and waits for each answer in turn.
 * Requests and answers are JSON objects, one to a line, matched by an id. The public operations
 * build a request and hand it to call(), which blocks until the answer, a lost connection or the
 * deadline; connectTo() has to succeed first. A failed call leaves its reason in m_error, while a
 * successful one does not clear it, so the reason counts only right after a failure.
 */
#include "uidriver.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

namespace {
// What the client allows beyond a wait's own limit before it gives the program up.
constexpr int kAnswerMarginMs = 5000;
constexpr int kConnectRetryMs = 50;
} // namespace

// Tries until the deadline, and at least once even with a timeout of 0. On failure m_error keeps
// the reason of the last try.
bool UiDriver::connectTo(const QString& socketPath, int timeoutMs)
{
    QDeadlineTimer deadline(qint64(timeoutMs) * kUiTimeScale);
    // A program started again after its predecessor was killed: what was left of that one goes.
    if (m_socket.state() != QLocalSocket::UnconnectedState || !m_buffer.isEmpty()) {
        m_socket.abort();
        // A half-received line left here would be glued to the front of the new program's first
        // answer and spoil it.
        m_buffer.clear();
    }
    while (true) {
        m_socket.connectToServer(socketPath);
        if (m_socket.waitForConnected(qMax<qint64>(1, deadline.remainingTime()))) {
            // The tries before this one are no failure of what comes next.
            m_error.clear();
            return true;
        }
        m_error = QStringLiteral("cannot connect to %1: %2").arg(socketPath, m_socket.errorString());
        m_socket.abort();
        if (deadline.hasExpired())
            return false;
        // The program has not opened the socket yet: it is still starting.
        QThread::msleep(kConnectRetryMs);
    }
}

bool UiDriver::call(QJsonObject request, int timeoutMs, QJsonValue* value)
{
    if (!isConnected()) {
        m_error = QStringLiteral("not connected to the program");
        return false;
    }
    // Both limits grow by the same factor, so the client still outlasts the program's own wait.
    // With a factor of 2, a waitFor of 300 ms waits 600 ms in the program and 10600 ms here.
    timeoutMs *= kUiTimeScale;
    if (request.contains(QStringLiteral("timeout")))
        request.insert(
            QStringLiteral("timeout"), request.value(QStringLiteral("timeout")).toInt() * kUiTimeScale);
    const int id = m_nextId++;
    request.insert(QStringLiteral("id"), id);
    // Compact JSON holds no raw line break, since those inside strings are escaped, so the one
    // appended here ends the request.
    m_socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    const QString what = request.value(QStringLiteral("op")).toString() + QLatin1Char(' ')
        + request.value(QStringLiteral("item")).toString();
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        // Looked at before the deadline, so an answer already read counts even when time has just
        // run out.
        const int newline = m_buffer.indexOf('\n');
        if (newline >= 0) {
            const QByteArray line = m_buffer.left(newline);
            m_buffer.remove(0, newline + 1);
            const QJsonObject answer = QJsonDocument::fromJson(line).object();
            if (answer.value(QStringLiteral("id")).toInt() != id)
                continue; // the late answer of a call given up earlier
            if (!answer.value(QStringLiteral("ok")).toBool()) {
                m_error = what + QStringLiteral(": ") + answer.value(QStringLiteral("error")).toString();
                return false;
            }
            if (value)
                *value = answer.value(QStringLiteral("value"));
            return true;
        }
        if (deadline.hasExpired()) {
            m_error = QStringLiteral("%1: no answer from the program within %2 ms").arg(what).arg(timeoutMs);
            return false;
        }
        // Bytes that already arrived are read without waiting, as waitForReadyRead() reports only
        // new ones. This also lets an answer sent just before the connection closed be read before
        // the closing is reported.
        if (m_socket.bytesAvailable() == 0
            && !m_socket.waitForReadyRead(qMax<qint64>(1, deadline.remainingTime()))) {
            if (m_socket.state() != QLocalSocket::ConnectedState) {
                m_error = what + QStringLiteral(": the program closed the connection");
                return false;
            }
            // Still connected, so the wait merely ran out: the deadline check above decides.
            continue;
        }
        // May end in the middle of a line or hold several; the rest stays in m_buffer for the next
        // round or the next call.
        m_buffer += m_socket.readAll();
    }
}

// An invalid QVariant means the call failed.
QVariant UiDriver::property(const QString& item, const QString& name)
{
    QJsonValue value;
    if (!call({ { "op", "property" }, { "item", item }, { "name", name } }, m_callTimeoutMs, &value))
        return QVariant();
    return value.toVariant();
}

bool UiDriver::setProperty(const QString& item, const QString& name, const QVariant& value)
{
    return call({ { "op", "setProperty" }, { "item", item }, { "name", name },
                    { "value", QJsonValue::fromVariant(value) } },
        m_callTimeoutMs);
}

bool UiDriver::click(const QString& item)
{
    return call({ { "op", "click" }, { "item", item } }, m_callTimeoutMs);
}

bool UiDriver::clickAt(const QString& item, int dx, int dy)
{
    return call({ { "op", "click" }, { "item", item }, { "dx", dx }, { "dy", dy } }, m_callTimeoutMs);
}

bool UiDriver::hover(const QString& item)
{
    return call({ { "op", "hover" }, { "item", item } }, m_callTimeoutMs);
}

QRectF UiDriver::rect(const QString& item)
{
    QJsonValue value;
    if (!call({ { "op", "rect" }, { "item", item } }, m_callTimeoutMs, &value))
        return QRectF();
    const QJsonArray r = value.toArray();
    // Expects x, y, width and height in that order; an element the array lacks reads as 0.
    return QRectF(r.at(0).toDouble(), r.at(1).toDouble(), r.at(2).toDouble(), r.at(3).toDouble());
}

bool UiDriver::typeText(const QString& item, const QString& text)
{
    return call({ { "op", "typeText" }, { "item", item }, { "text", text } }, m_callTimeoutMs);
}

bool UiDriver::typeKeys(const QString& text)
{
    return call({ { "op", "typeKeys" }, { "text", text } }, m_callTimeoutMs);
}

// An empty list can mean a failed call as well as no text.
QStringList UiDriver::shownTexts()
{
    QJsonValue value;
    if (!call({ { "op", "shownTexts" } }, m_callTimeoutMs, &value))
        return {};
    return value.toVariant().toStringList();
}

bool UiDriver::drag(const QString& item, int dx, int dy)
{
    return call({ { "op", "drag" }, { "item", item }, { "dx", dx }, { "dy", dy } }, m_callTimeoutMs);
}

// The limit travels with the request, so the program does the waiting and can say what the value
// was instead; the margin leaves time for that answer to arrive.
bool UiDriver::waitFor(const QString& item, const QString& name, const QVariant& value, int timeoutMs)
{
    return call({ { "op", "waitFor" }, { "item", item }, { "name", name },
                    { "value", QJsonValue::fromVariant(value) }, { "timeout", timeoutMs } },
        timeoutMs + kAnswerMarginMs);
}

bool UiDriver::waitForItem(const QString& item, int timeoutMs)
{
    return call(
        { { "op", "waitForItem" }, { "item", item }, { "timeout", timeoutMs } }, timeoutMs + kAnswerMarginMs);
}

bool UiDriver::grab(const QString& pngPath, const QString& window)
{
    return call({ { "op", "grab" }, { "path", pngPath }, { "window", window } }, m_callTimeoutMs);
}

int UiDriver::count(const QString& item)
{
    QJsonValue value;
    // Keeps a failed call apart from 0, the answer when no item matches.
    if (!call({ { "op", "count" }, { "item", item } }, m_callTimeoutMs, &value))
        return -1;
    return value.toInt();
}
