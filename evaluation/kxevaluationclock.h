#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

// Where one evaluation stands for the page's buttons: "ready" (开始 or 继续 may start it),
// "running", "kept" once it was left as an interrupted evaluation, "finished" once its record was
// written. It changes only when the evaluation model's step it asks for succeeded, so that a
// finish that could not keep the record leaves it running.
// While the lesson time runs it ticks: the model's tick step once every second (tickIntervalMs).
// The ticking is the model's to start and stop, apart from the state: a lesson time fixed by the
// caller has none, and a save for later stops it while the evaluation still runs.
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
        // A second of the lesson time passed.
        std::function<void()> tick;
    };

    static constexpr int tickIntervalMs = 1000;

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

    // Whether the lesson time runs; start and stop of its ticking.
    bool ticking() const { return m_ticks.isActive(); }
    void startTicking() { m_ticks.start(); }
    void stopTicking() { m_ticks.stop(); }

signals:
    void stateChanged();

private:
    void setState(State state);

    Steps m_steps;
    State m_state = Ready;
    QTimer m_ticks;
};
