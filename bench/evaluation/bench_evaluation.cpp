// A 45-minute lesson (2700 s) of 10,000 marks and segments: inserting, moving and removing one
// mark with the record filter on (each edit renumbers and filters the whole time line), writing
// the record file and reading it into a new model.
// Then the growth of one step of the teacher's marking: a mark added at the end (打点) of a lesson
// of 100 records and of one of 10,000, in turn (A B A B) in one run, each with what it leaves for
// the event loop (the clip list) handled, and the median of each beside their ratio.
// Usage: bench_evaluation. The data folder is a temporary one.
// Targets: each edit <= 16 ms, saving and reading <= 1 s, a mark at 10,000 records <= 3x one at 100.
#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "core/kxsystemzone.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxnodefilter.h"
#include "evaluation/kxrecord.h"
#include "longlesson.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPair>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <memory>

namespace {
constexpr int kLessonSeconds = 2700;
constexpr int kRecords = 10000;

double ms(const std::function<void()>& step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    return timer.nsecsElapsed() / 1e6;
}

struct Figures {
    QVector<double> values;
    double median() const
    {
        QVector<double> v = values;
        std::sort(v.begin(), v.end());
        return v.isEmpty() ? 0 : v.at(v.size() / 2);
    }
    double max() const { return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

void report(const char* name, const Figures& f, double target)
{
    out() << QStringLiteral("%1: median %2 ms, max %3 ms (target %4 ms)%5")
                 .arg(QLatin1String(name))
                 .arg(f.median(), 0, 'f', 2)
                 .arg(f.max(), 0, 'f', 2)
                 .arg(target)
                 .arg(f.max() <= target ? QString() : QStringLiteral("  OVER"))
          << Qt::endl;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// One mark added at the end of the lesson, with the posted events it leaves handled (what the
// page's next frame would wait for); removed again untimed, so that the lesson keeps its length.
double addOneMark(KXEvaluationModel& model)
{
    QCoreApplication::sendPostedEvents();
    const double cost = ms([&] {
        model.add();
        QCoreApplication::sendPostedEvents();
    });
    model.remove(model.rowCount() - 1);
    QCoreApplication::sendPostedEvents();
    return cost;
}

// The medians at 100 and at 10,000 records, measured in turn in one run.
QPair<Figures, Figures> markGrowth()
{
    const auto lesson = [](int records) {
        auto model = std::make_unique<KXEvaluationModel>(QUuid::createUuid(), 1);
        model->setTickCount(fillLongLesson(*model, records));
        QCoreApplication::sendPostedEvents();
        return model;
    };
    const std::unique_ptr<KXEvaluationModel> small = lesson(100);
    const std::unique_ptr<KXEvaluationModel> large = lesson(kRecords);
    Figures atSmall, atLarge;
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 10; ++i)
            atSmall.values << addOneMark(*small);
        for (int i = 0; i < 10; ++i)
            atLarge.values << addOneMark(*large);
    }
    return { atSmall, atLarge };
}
} // namespace

int main(int argc, char** argv)
{
    KxSystemZone::readOnce(); // as the program does at start-up
    QCoreApplication app(argc, argv);
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QStandardPaths::setTestModeEnabled(false);
    KxAccountDetails::instance()->setAccountId(1);

    const QUuid lesson = QUuid::createUuid();
    KXEvaluationModel model(lesson, 1);
    fillLongLesson(model, kRecords);
    model.setTickCount(kLessonSeconds);
    auto* filter = static_cast<KXNodeFilter*>(model.filter());
    filter->setTypefilter(1);
    filter->setRolefilter(2);
    model.reDealFilter();
    out() << QStringLiteral("%1 rows, %2 marks, %3 pass the filter, lesson %4 s")
                 .arg(model.rowCount())
                 .arg(model.recordCount())
                 .arg(model.filterCount())
                 .arg(model.tickCount())
          << Qt::endl;

    Figures insert, move, remove;
    // Seconds ending in 0 hold no mark: one is taken in the middle, the mark moved near the end
    // and removed again.
    for (int round = 0; round < 15; ++round) {
        insert.values << ms([&] { model.insertRecord(1350 - 10 * round); });
        const int row = model.currentIndex();
        move.values << ms([&] { model.updateTickTime(row, 2600 - 10 * round); });
        const int moved = model.currentIndex();
        remove.values << ms([&] { model.remove(moved); });
    }
    report("insert a mark", insert, 16);
    report("move a mark", move, 16);
    report("remove a mark", remove, 16);

    Figures first, again, read, afterRead;
    first.values << ms([&] { model.saveAll(); });
    report("saveAll, every board data file new", first, 1000);
    for (int round = 0; round < 5; ++round) {
        model.recordAt(round * 100)->setMutidata(QStringLiteral("{\"count\":%1,}").arg(round + 1));
        again.values << ms([&] { model.saveAll(); });
    }
    report("saveAll, one board data file changed", again, 1000);
    QFile file(KxDirHelper::recordDir(lesson) + QStringLiteral("data.json"));
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    out() << QStringLiteral("data.json: %1 bytes").arg(bytes.size()) << Qt::endl;
    for (int round = 0; round < 5; ++round) {
        KXEvaluationModel fresh(lesson, 1);
        read.values << ms([&] { fresh.FromRecord(QJsonDocument::fromJson(bytes)); });
        if (fresh.rowCount() != model.rowCount())
            out() << "read back " << fresh.rowCount() << " rows!" << Qt::endl;
        afterRead.values << ms([&] { fresh.saveAll(); });
    }
    report("FromRecord (parse and fill)", read, 1000);
    report("saveAll after FromRecord", afterRead, 1000);

    out() << QStringLiteral("load average before the marking's growth: %1").arg(loadAverage()) << Qt::endl;
    const QPair<Figures, Figures> growth = markGrowth();
    const double ratio = growth.first.median() > 0 ? growth.second.median() / growth.first.median() : 0;
    out() << QStringLiteral("add a mark (打点) at 100 records: median %1 ms, max %2 ms; at %3 records: "
                            "median %4 ms, max %5 ms; ratio %6 (target <= 3)%7")
                 .arg(growth.first.median(), 0, 'f', 4)
                 .arg(growth.first.max(), 0, 'f', 4)
                 .arg(kRecords)
                 .arg(growth.second.median(), 0, 'f', 4)
                 .arg(growth.second.max(), 0, 'f', 4)
                 .arg(ratio, 0, 'f', 2)
                 .arg(ratio <= 3 ? QString() : QStringLiteral("  OVER"))
          << Qt::endl;
    out() << QStringLiteral("load average after: %1").arg(loadAverage()) << Qt::endl;
    return 0;
}
