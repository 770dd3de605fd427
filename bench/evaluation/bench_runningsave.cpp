// A running evaluation of 10,000 marks and segments, written to its running record file every
// 10 s while the teacher goes on marking (a mark a second, a board drawing changed now and then):
// how long the GUI thread stops at worst over the writes, beside the time one write takes. The
// lesson also has a seating chart, an evaluation set, two decks and teacher positions, which
// each snapshot takes whole.
// Two figures of the stall: a 1 ms probe timer on the GUI thread gives the longest gap between two
// of its ticks, less the 1 ms it waits on its own (what the page feels, the machine's own load
// included: an idle phase first shows that floor), and the application times every event the GUI
// thread handles (what the program itself holds the thread for).
// Then how long a mark takes to reach the disk at 10,000 marks (the teacher's pace, a mark a
// second, the writes of the running evaluation left to themselves), and the growth of a tick: a
// lesson of 100 records and one of 10,000, a mark added to each in turn (A B A B) and a tick of
// the running writes handed over right after it, with the longest event the GUI thread handles
// from that tick until the write's outcome is in, and the ratio of their medians.
// Usage: bench_runningsave [writes]   (at least 3, the default). The data folder is a temporary
// one. Targets: the longest stall <= 16 ms, a mark on disk within 2 s, a tick at 10,000 records
// <= 3x one at 100.
#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "core/kxsystemzone.h"
#include "evaluation/kxcourseware.h"
#include "evaluation/kxcoursewaremodel.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxoverallevaluationmodel.h"
#include "evaluation/kxrecord.h"
#include "evaluation/kxteachermovingpointsmodel.h"
#include "longlesson.h"
#include "templates/kxseatsmodel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <QThread>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <utility>

namespace {
constexpr int kRecords = 10000;
constexpr int kIdleMs = 5000;
constexpr double kTargetMs = 16;

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

// The application, timing every event it hands out on the GUI thread: the longest one is what the
// program itself held the thread for, whatever else the machine does. The events of one chosen
// receiver (the 10 s clock of the running writes) are also listed one by one.
class TimedApplication : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth++ > 0) {
            const bool handled = QCoreApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        // Read before: the event may delete its receiver.
        const bool watched = receiver == m_watched && event->type() == QEvent::Timer;
        const QString name = receiver->objectName();
        const char* className = receiver->metaObject()->className();
        QElapsedTimer timer;
        timer.start();
        const bool handled = QCoreApplication::notify(receiver, event);
        --m_depth;
        if (QThread::currentThread() == thread()) {
            const double ms = timer.nsecsElapsed() / 1e6;
            if (ms > m_longest) {
                m_longest = ms;
                m_longestReceiver = watched ? QStringLiteral("the running writes' clock")
                    : name.isEmpty()        ? QString::fromLatin1(className)
                                            : name;
            }
            if (watched) {
                m_watchedEvents.append(ms);
                m_watchedEnd.start();
            }
        }
        return handled;
    }
    // The longest event since the last call, and starts again.
    double takeLongest() { return std::exchange(m_longest, 0.0); }
    // What received it.
    QString longestReceiver() const { return m_longestReceiver; }
    void watch(QObject* receiver) { m_watched = receiver; }
    // The watched receiver's timer events, each in ms.
    QVector<double> watchedEvents() const { return m_watchedEvents; }
    // Milliseconds since the last watched timer event ended.
    double sinceWatchedEnded() const
    {
        return m_watchedEnd.isValid() ? m_watchedEnd.nsecsElapsed() / 1e6 : -1;
    }

private:
    int m_depth = 0;
    double m_longest = 0;
    QString m_longestReceiver;
    QObject* m_watched = nullptr;
    QVector<double> m_watchedEvents;
    QElapsedTimer m_watchedEnd;
};

QString list(const QVector<double>& values)
{
    QStringList texts;
    for (double value : values)
        texts << QString::number(value, 'f', 2);
    return texts.join(QStringLiteral(", "));
}

// The GUI thread's stalls while the event loop runs: the gaps between the ticks of a 1 ms timer,
// less the 1 ms it waits on its own.
class StallProbe {
public:
    explicit StallProbe(double limitMs)
        : m_limitMs(limitMs)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last >= 0) {
                const double stall = (now - m_last) / 1e6 - m_timer.interval();
                m_longest = qMax(m_longest, stall);
                if (stall > m_limitMs)
                    ++m_over;
            }
            m_last = now;
        });
    }
    // Runs the event loop for `ms` with the probe on.
    void run(int ms)
    {
        m_last = -1;
        m_clock.start();
        m_timer.start(1);
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
        m_timer.stop();
    }
    double longest() const { return m_longest; }
    int over() const { return m_over; }

private:
    double m_limitMs;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    double m_longest = 0;
    int m_over = 0;
};

// What the rest of a running record holds in a long lesson, beside the time line: a seating chart
// of 48, an evaluation set of 6 items of 4, two decks of 20 pages with drawings, 300 teacher
// positions. Its part of each snapshot is made anew every time.
void fillParts(KXEvaluationModel& model, int lessonSeconds)
{
    QJsonArray seats;
    for (int n = 1; n <= 48; ++n)
        seats.append(
            QJsonObject { { "isBlank", false }, { "number", n }, { "name", QStringLiteral("学生%1").arg(n) },
                { "sex", 1 + n % 2 }, { "level", n % 3 }, { "actionCount", 0 } });
    model.seatsModel()->fromJson(QJsonObject { { "lecternPosition", 1 }, { "seats", seats } });
    QJsonArray firsts;
    for (int i = 0; i < 6; ++i) {
        QJsonArray seconds;
        for (int k = 0; k < 4; ++k)
            seconds.append(
                QJsonObject { { "name", QStringLiteral("指标%1.%2").arg(i).arg(k) }, { "score", k } });
        firsts.append(QJsonObject { { "name", QStringLiteral("指标%1").arg(i) }, { "avgScore", "0.0" },
            { "secondClassIndicatorSuit", seconds } });
    }
    model.overallEvaluationModel()->fromJson(QJsonObject { { "firstClassIndicatorSuit", firsts } });
    QJsonArray decks;
    for (int d = 0; d < 2; ++d) {
        QJsonArray pages;
        for (int p = 0; p < 20; ++p)
            pages.append(
                QJsonObject { { "name", QStringLiteral("%1.png").arg(p + 1) }, { "path", "coursewares" } });
        decks.append(QJsonObject { { "id", QUuid::createUuid().toString() },
            { "name", QStringLiteral("课件%1.pptx").arg(d) }, { "path", QString() }, { "pages", pages } });
    }
    model.coursewareModel()->FromJson(decks);
    for (QObject* deck : model.coursewareModel()->coursewares()) {
        const int number = static_cast<KXCourseware*>(deck)->number();
        for (int p = 0; p < 20; ++p)
            model.coursewareModel()->setBoardData(number, p, QStringLiteral("{\"strokes\":[%1]}").arg(p));
    }
    for (int i = 0; i < 300; ++i)
        model.teacherMovingPointsModel()->add(i * lessonSeconds / 300, i % 7, i % 5);
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Runs the event loop until the model's next running write has ended, at most `ms`; whether one
// did.
bool waitForWrite(KXEvaluationModel& model, int ms)
{
    QEventLoop loop;
    bool saved = false;
    const auto done = QObject::connect(&model, &KXEvaluationModel::runningSaved, [&](bool) {
        saved = true;
        loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(done);
    return saved;
}

// From a mark to the end of a running write whose file holds it, at the teacher's pace; -1 when
// none did within `limitMs`.
double markOnDisk(KXEvaluationModel& model, int limitMs)
{
    model.add();
    const QByteArray id = model.recordAt(model.currentIndex())->guid().toString().toLatin1();
    const QString path = KxDirHelper::recordDir(model.courseId()) + KXEvaluationModel::runningFileName();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
        if (!waitForWrite(model, limitMs - int(clock.elapsed())))
            break;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(id))
            return clock.nsecsElapsed() / 1e6;
    }
    return -1;
}

// A running evaluation of `records` records with a fixed lesson time (no clock) and its first
// write done, whose 10 s clock does not tick while the growth is measured: each tick there is the
// bench's own.
std::unique_ptr<KXEvaluationModel> runningLesson(int records)
{
    auto model = std::make_unique<KXEvaluationModel>(QUuid::createUuid(), 1);
    model->start(1, 0);
    const int seconds = fillLongLesson(*model, records);
    model->setTickCount(seconds);
    fillParts(*model, seconds);
    for (QTimer* timer : model->findChildren<QTimer*>()) {
        if (timer->interval() == KXEvaluationModel::runningSaveIntervalMs)
            timer->setInterval(24 * 3600 * 1000);
    }
    model->saveRunning();
    QCoreApplication::sendPostedEvents();
    return model;
}

// A mark, and then a tick of the running writes: the longest event the GUI thread handles from
// the tick until the write's outcome is in.
double tickAfterMark(TimedApplication& app, KXEvaluationModel& model)
{
    model.add();
    QCoreApplication::sendPostedEvents();
    app.takeLongest();
    QMetaObject::invokeMethod(&model, "saveRunningSoon", Qt::QueuedConnection);
    waitForWrite(model, 60000);
    return app.takeLongest();
}
} // namespace

int main(int argc, char** argv)
{
    KxSystemZone::readOnce(); // as the program does at start-up
    TimedApplication app(argc, argv);
    const int writes = qMax(3, argc > 1 ? QByteArray(argv[1]).toInt() : 3);
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QStandardPaths::setTestModeEnabled(false);
    KxAccountDetails::instance()->setAccountId(1);
    out() << QStringLiteral("load average before: %1").arg(loadAverage()) << Qt::endl;
    // What the machine alone does to a thread that has nothing to do: the floor of the figure.
    StallProbe idle(kTargetMs);
    app.takeLongest();
    idle.run(kIdleMs);
    out() << QStringLiteral(
        "idle GUI thread for %1 ms: longest stall %2 ms; %3 stalls over %4 ms; longest event %5 ms")
                 .arg(kIdleMs)
                 .arg(idle.longest(), 0, 'f', 2)
                 .arg(idle.over())
                 .arg(kTargetMs)
                 .arg(app.takeLongest(), 0, 'f', 2)
          << Qt::endl;

    const QUuid lesson = QUuid::createUuid();
    KXEvaluationModel model(lesson, 1);
    model.start(0);
    // The time line of a long lesson, made before its first write.
    model.setTickCount(fillLongLesson(model, kRecords));
    fillParts(model, model.tickCount());
    out() << QStringLiteral("%1 rows, %2 marks; %3 running writes, one every %4 ms")
                 .arg(model.rowCount())
                 .arg(model.recordCount())
                 .arg(writes)
                 .arg(KXEvaluationModel::runningSaveIntervalMs)
          << Qt::endl;

    // The 10 s clock of the running writes, and how long each of its writes takes on the worker
    // (from the end of the tick that handed it over to its outcome on the GUI thread).
    for (QTimer* timer : model.findChildren<QTimer*>()) {
        if (timer->interval() == KXEvaluationModel::runningSaveIntervalMs)
            app.watch(timer);
    }
    // The other writes are those the teacher's changes start (within 2 s of each).
    QVector<double> workerWrites;
    int ticksSeen = 0;
    int otherWrites = 0;
    const auto counting = QObject::connect(&model, &KXEvaluationModel::runningSaved, [&](bool) {
        // The write that start() handed over ends before the clock first ticks.
        const int ticks = app.watchedEvents().size();
        if (ticks > ticksSeen) {
            ticksSeen = ticks;
            workerWrites.append(app.sinceWatchedEnded());
        } else if (ticks > 0) {
            ++otherWrites;
        }
    });

    // The teacher marks once a second and draws on an earlier mark now and then.
    QTimer teacher;
    teacher.setObjectName(QStringLiteral("the teacher's marking"));
    int marked = 0;
    double longestMark = 0;
    QVector<double> markSteps;
    QObject::connect(&teacher, &QTimer::timeout, [&] {
        QElapsedTimer step;
        step.start();
        model.add();
        ++marked;
        if (marked % 3 == 0)
            model.recordAt((marked * 37) % model.rowCount())
                ->setMutidata(QStringLiteral("{\"strokes\":%1}").arg(marked));
        markSteps.append(step.nsecsElapsed() / 1e6);
        longestMark = qMax(longestMark, markSteps.last());
    });
    teacher.start(1000);

    // The writes come at 10 s, 20 s, ... after start; the run ends 2 s after the last one.
    StallProbe running(kTargetMs);
    app.takeLongest();
    running.run(writes * KXEvaluationModel::runningSaveIntervalMs + 2000);
    teacher.stop();
    const double longestEvent = app.takeLongest();
    const QString longestReceiver = app.longestReceiver();
    const QVector<double> ticks = app.watchedEvents();
    const QVector<double> writesOnWorker = workerWrites;
    QObject::disconnect(counting);

    // A mark a second, each followed until a write holds it.
    QVector<double> onDisk;
    for (int i = 0; i < 3; ++i) {
        onDisk.append(markOnDisk(model, 12000));
        StallProbe(kTargetMs).run(1000);
    }

    QElapsedTimer once;
    once.start();
    const bool written = model.saveRunning();
    const double oneWrite = once.nsecsElapsed() / 1e6;
    const qint64 bytes
        = QFileInfo(KxDirHelper::recordDir(lesson) + KXEvaluationModel::runningFileName()).size();
    // What one tick of the 10 s clock costs the GUI thread where the write is handed to a worker.
    // Twice: the first comes right after the big write above, the second after its own write.
    QVector<double> tickMs;
    bool handed = true;
    for (int i = 0; i < 2 && handed; ++i) {
        QElapsedTimer tick;
        tick.start();
        handed = QMetaObject::invokeMethod(&model, "saveRunningSoon");
        tickMs.append(tick.nsecsElapsed() / 1e6);
        QEventLoop loop;
        QObject::connect(&model, &KXEvaluationModel::runningSaved, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // 保留并返回 (and 保存并关闭): the write of keepForLater on the worker, from the call until the
    // page hears that the evaluation was kept; the events and the stalls of the GUI thread meanwhile.
    app.takeLongest();
    StallProbe keeping(kTargetMs);
    QElapsedTimer keepClock;
    double keepCallMs = 0;
    double keptAfterMs = -1;
    bool kept = false;
    QObject::connect(&model, &KXEvaluationModel::keptForLater, [&](bool done) {
        kept = done;
        keptAfterMs = keepClock.nsecsElapsed() / 1e6;
    });
    QTimer::singleShot(20, [&] {
        keepClock.start();
        const bool started = model.keepForLater();
        keepCallMs = keepClock.nsecsElapsed() / 1e6;
        if (!started)
            keptAfterMs = 0;
    });
    keeping.run(5000);
    const double keepEvent = app.takeLongest();
    const QString keepReceiver = app.longestReceiver();

    out() << QStringLiteral(
        "longest GUI thread stall over %1 writes: %2 ms (target %3 ms)%4; %5 stalls over it")
                 .arg(writes)
                 .arg(running.longest(), 0, 'f', 2)
                 .arg(kTargetMs)
                 .arg(running.longest() <= kTargetMs ? QString() : QStringLiteral("  OVER"))
                 .arg(running.over())
          << Qt::endl;
    out() << QStringLiteral(
        "longest event the GUI thread handled over those writes: %1 ms (target %2 ms)%3, in %4")
                 .arg(longestEvent, 0, 'f', 2)
                 .arg(kTargetMs)
                 .arg(longestEvent <= kTargetMs ? QString() : QStringLiteral("  OVER"))
                 .arg(longestReceiver)
          << Qt::endl;
    out() << QStringLiteral(
        "each tick of the running writes' clock on the GUI thread (snapshot, handed to the worker): %1 ms")
                 .arg(list(ticks))
          << Qt::endl;
    out() << QStringLiteral("each write a tick handed over, on the worker thread: %1 ms; %2 other writes "
                            "(the changes') meanwhile")
                 .arg(list(writesOnWorker))
                 .arg(otherWrites)
          << Qt::endl;
    std::sort(markSteps.begin(), markSteps.end());
    out() << QStringLiteral(
        "longest step of the teacher's marking (add, a drawing): %1 ms (median %2 ms of %3)")
                 .arg(longestMark, 0, 'f', 2)
                 .arg(markSteps.isEmpty() ? 0 : markSteps.at(markSteps.size() / 2), 0, 'f', 2)
                 .arg(markSteps.size())
          << Qt::endl;
    out() << QStringLiteral("one write (saveRunning, waited for): %1 ms, %2, running.json %3 bytes")
                 .arg(oneWrite, 0, 'f', 2)
                 .arg(written ? QStringLiteral("written") : QStringLiteral("NOT written"))
                 .arg(bytes)
          << Qt::endl;
    out() << QStringLiteral("one tick on the GUI thread (snapshot, write handed to the worker): %1")
                 .arg(handed ? QStringLiteral("%1 ms").arg(list(tickMs)) : QStringLiteral("no such step"))
          << Qt::endl;
    out() << QStringLiteral(
        "保留并返回 (keepForLater): the call %1 ms; kept %2 after %3 ms; longest event meanwhile "
        "%4 ms (target %5 ms)%6, in %7; longest stall %8 ms (idle floor %9 ms)")
                 .arg(keepCallMs, 0, 'f', 2)
                 .arg(kept ? QStringLiteral("yes") : QStringLiteral("NO"))
                 .arg(keptAfterMs, 0, 'f', 2)
                 .arg(keepEvent, 0, 'f', 2)
                 .arg(kTargetMs)
                 .arg(keepEvent <= kTargetMs ? QString() : QStringLiteral("  OVER"))
                 .arg(keepReceiver)
                 .arg(keeping.longest(), 0, 'f', 2)
                 .arg(idle.longest(), 0, 'f', 2)
          << Qt::endl;
    out() << QStringLiteral("from a mark to a running write on disk that holds it, at %1 records: %2 ms "
                            "(target 2000 ms; -1: none within 12 s)")
                 .arg(kRecords)
                 .arg(list(onDisk))
          << Qt::endl;
    model.cancel();

    out() << QStringLiteral("load average before the tick's growth: %1").arg(loadAverage()) << Qt::endl;
    QVector<double> atSmall, atLarge;
    {
        const std::unique_ptr<KXEvaluationModel> small = runningLesson(100);
        const std::unique_ptr<KXEvaluationModel> large = runningLesson(kRecords);
        for (int round = 0; round < 8; ++round) {
            atSmall.append(tickAfterMark(app, *small));
            atLarge.append(tickAfterMark(app, *large));
        }
        small->cancel();
        large->cancel();
    }
    const double growth = median(atSmall) > 0 ? median(atLarge) / median(atSmall) : 0;
    out() << QStringLiteral("a tick after a mark, longest GUI thread event until its write is in: at 100 "
                            "records median %1 ms (%2); at %3 records median %4 ms (%5); ratio %6 "
                            "(target <= 3)%7")
                 .arg(median(atSmall), 0, 'f', 3)
                 .arg(list(atSmall))
                 .arg(kRecords)
                 .arg(median(atLarge), 0, 'f', 3)
                 .arg(list(atLarge))
                 .arg(growth, 0, 'f', 2)
                 .arg(growth <= 3 ? QString() : QStringLiteral("  OVER"))
          << Qt::endl;
    out() << QStringLiteral("load average after: %1").arg(loadAverage()) << Qt::endl;
    return written ? 0 : 1;
}
