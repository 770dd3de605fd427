#pragma once

#include <QJsonObject>
#include <QLocalSocket>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>

// A sanitized program runs several times slower: every time limit of the driver and of the
// program's start and stop stretches with it.
#ifdef VELMORA_SANITIZED
constexpr int kUiTimeScale = 4;
#else
constexpr int kUiTimeScale = 1;
#endif

// The test's end of the UI test driver: talks to the velmorauidriver plug-in inside the program
// over its local socket. Items are named by objectName: "a/b" is b inside a; "list/row#3" is the
// fourth shown item named row under list, counted top to bottom, then left to right.
//
// Every call has a time limit and fails with a reason in lastError() rather than hang: the plug-in
// answers each immediate operation at once and each wait when it holds or its own limit passes;
// the client gives up a little later than that limit (a stopped or dead program).
class UiDriver {
public:
    // Connects, trying again until the program opened the socket or the time is over.
    bool connectTo(const QString& socketPath, int timeoutMs);
    bool isConnected() const { return m_socket.state() == QLocalSocket::ConnectedState; }

    // An invalid QVariant when the item or the property does not exist.
    QVariant property(const QString& item, const QString& name);
    // For what typing is not the point of.
    bool setProperty(const QString& item, const QString& name, const QVariant& value);
    // Moves the pointer onto the item's centre and leaves it resting there (a tooltip shows).
    bool hover(const QString& item);
    // Presses and releases the left button at the item's centre; the item must be shown and enabled.
    bool click(const QString& item);
    // Clicks (dx, dy) away from the item's centre, a place still on the item.
    bool clickAt(const QString& item, int dx, int dy);
    // Clicks the field, selects what it holds and types the text in its place, key by key.
    bool typeText(const QString& item, const QString& text);
    // Types the text key by key into whatever has the keyboard focus, as a keyboard does ("\t" is
    // Tab, "\n" Enter); fails when no window of the program has the focus.
    bool typeKeys(const QString& text);
    // The texts (text, title, placeholder) of every shown item of the program's windows; empty
    // on failure.
    QStringList shownTexts();
    // Presses at the item's centre, moves by (dx, dy) in small steps and releases.
    bool drag(const QString& item, int dx, int dy);
    // Waits inside the program until the property holds the value (re-checked on its notify
    // signal). A text also matches a value whose text it is.
    bool waitFor(const QString& item, const QString& name, const QVariant& value, int timeoutMs = 10000);
    // Waits until such an item exists and is shown.
    bool waitForItem(const QString& item, int timeoutMs = 10000);
    // Saves the window as shown as PNG (the first visible window, or the one with that objectName
    // or title).
    bool grab(const QString& pngPath, const QString& window = QString());
    // The item's place in its window (scene coordinates); an empty rectangle on failure.
    QRectF rect(const QString& item);
    // How many shown items the path matches; -1 on failure.
    int count(const QString& item);

    QString lastError() const { return m_error; }
    // The limit of the immediate operations (default 10 s: a program busy loading a page).
    void setCallTimeout(int ms) { m_callTimeoutMs = ms; }

private:
    // Sends one request and reads its answer; false with lastError() set on a refusal or when the
    // answer did not come within timeoutMs.
    bool call(QJsonObject request, int timeoutMs, QJsonValue* value = nullptr);

    QLocalSocket m_socket;
    QByteArray m_buffer;
    QString m_error;
    int m_nextId = 1;
    int m_callTimeoutMs = 10000;
};
