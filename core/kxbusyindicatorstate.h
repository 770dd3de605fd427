#pragma once

#include <QObject>
#include <QString>

// The program's one busy indicator: a state text and a message that the QML interface shows as a
// busy overlay while a cloud operation runs and as a result afterwards. GUI thread only.
class KxBusyIndicatorState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY messageChanged)
public:
    // The busy states, compared by value by the program and the QML interface.
    static const QString kNullId; // nothing has happened yet
    static const QString kIdle; // the last operation failed; message holds the failure text
    static const QString kBusy; // an operation waits for the cloud
    static const QString kDone; // the last operation succeeded

    static KxBusyIndicatorState* instance();

    QString state() const { return m_state; }
    QString message() const { return m_message; }

public slots:
    void setState(const QString& state);
    void setMessage(const QString& message);

signals:
    void stateChanged(QString state);
    void messageChanged(QString message);

private:
    explicit KxBusyIndicatorState(QObject* parent = nullptr);

    QString m_state;
    QString m_message;
};
