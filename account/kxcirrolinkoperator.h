#pragma once

#include "platform/cirrolink/invokeresult.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

// Base of the one-shot account operations that the account pages run against the cloud: an
// operator carries one request at a time, and QML watches its state and message.
//   state: 0 idle (after construction), 1 busy (a request is out), 2 done, 3 failed.
// A call while the state is 1 is dropped. A result sets the state first and the message second:
// no result "API fail to access", a refusal the result's description, a success the operator's own
// effect. The state never returns to 0 by itself. GUI thread only; operators write no log lines.
class KxCirrolinkOperator : public QObject {
    Q_OBJECT
    Q_PROPERTY(int state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY messageChanged)
public:
    static const QString kApiFail; // "API fail to access"

    explicit KxCirrolinkOperator(QObject* parent);

    int state() const { return m_state; }
    QString message() const { return m_message; }

public slots:
    void setState(int state);
    void setMessage(const QString& message);

signals:
    void stateChanged(int state);
    void messageChanged(QString message);

protected:
    // The first step of every request: false, changing nothing, while a request is out; else the
    // state becomes 1.
    bool Begin();

    // The result handler of a request: runs the frame above on the operator, unless it is gone,
    // and calls onSuccess after the state became 2.
    template <class Result>
    std::function<void(velmora::SharedPointer<Result>)> Handler(std::function<void()> onSuccess)
    {
        QPointer<KxCirrolinkOperator> self(this);
        return [self, onSuccess = std::move(onSuccess)](velmora::SharedPointer<Result> result) {
            if (!self)
                return;
            if (!result) {
                self->setState(3);
                self->setMessage(kApiFail);
            } else if (!result->getSuccess()) {
                self->setState(3);
                self->setMessage(result->getDescription());
            } else {
                self->setState(2);
                if (onSuccess)
                    onSuccess();
            }
        };
    }

private:
    int m_state = 0;
    QString m_message;
};
