#pragma once

#include <QObject>
#include <QString>
#include <functional>

// Where one evaluation stands for the page's buttons: "ready" (开始 or 继续 may start it),
// "running", "kept" once it was left as an interrupted evaluation, "finished" once its record was
// written. It changes only when the evaluation model's step it asks for succeeded, so that a
// finish that could not keep the record leaves it running.
class KxEvaluationClock : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool running READ running NOTIFY stateChanged)
public:
    enum State { Ready, Running, Kept, Finished };
    Q_ENUM(State)

    // The evaluation model's steps: each says whether it succeeded.
    struct Steps {
        std::function<bool()> start;
        std::function<bool()> finish;
        std::function<bool()> keep;
        std::function<void()> cancel;
    };

    KxEvaluationClock(Steps steps, QObject* parent);

    // The metatype "KxEvaluationClock*".
    static void registerTypes();

    QString state() const;
    State value() const { return m_state; }
    bool running() const { return m_state == Running; }

    // From "ready" only: the evaluation starts (or goes on from its running record).
    Q_INVOKABLE bool start();
    // From "running" only: the record is written and the evaluation ends.
    Q_INVOKABLE bool finish();
    // From "running" only: written to its running record, its clock stopped, left for 继续.
    Q_INVOKABLE bool keep();
    // Thrown away, from any state: back to "ready".
    Q_INVOKABLE void cancel();
    // From "running" only: the model kept the evaluation for later on its worker (keepForLater)
    // and the write succeeded.
    void keptForLater();

signals:
    void stateChanged();

private:
    void setState(State state);

    Steps m_steps;
    State m_state = Ready;
};
