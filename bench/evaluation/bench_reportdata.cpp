// The three report-data calls on a 45-minute lesson of 10,000 marks and segments, read into an
// evaluation model from its record file form. Targets: each call, and the three together, in
// <= 200 ms. Usage: bench_reportdata [rounds]; the data folder (and so the log) is a temporary one.
#include "core/kxsystemzone.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxreportdatagenerator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUuid>

#include <algorithm>
#include <functional>

namespace {

constexpr int kLessonSeconds = 45 * 60;
// Marks and segments together. main compares the model's row count with it, so a record that
// FromRecord dropped would end the run.
constexpr int kRecords = 10000;

// Builds the record file form in memory: the records under "evaluationRecord", the seating plan
// under "seats". The fixed seed repeats the same scores, types and student numbers from run to
// run; the GUIDs are new each time. An added or removed draw shifts the values of all that follow.
QJsonObject lesson()
{
    static const char* const types[] = { "讲授", "提问", "回答", "讨论", "板书", "练习", "小组合作", "展示" };
    static const char* const seconds[] = { "", "讲解", "齐答", "个别回答", "演示" };
    QRandomGenerator random(20261215);
    QJsonArray seats;
    for (int n = 1; n <= 48; ++n) {
        seats.append(
            QJsonObject { { "isBlank", false }, { "number", n }, { "name", QStringLiteral("学生%1").arg(n) },
                { "sex", 1 + n % 2 }, { "level", n % 3 }, { "actionCount", 0 } });
    }
    QJsonArray records;
    for (int i = 0; i < kRecords; ++i) {
        // Spreads the records evenly in ascending order, three or four to a second: records 0 to 3
        // fall on second 0, record 4 on 10800 / 10000 = 1, the last on 2699. The largest product,
        // about 27 million, fits an int.
        const int tick = i * kLessonSeconds / kRecords;
        // Every 50th record is a segment, 200 in all. Its label takes i / 500, so ten segments in
        // a row share one: records 0 to 450 are 环节0, 500 to 950 are 环节1.
        const bool segment = i % 50 == 0;
        const auto point = [&random]() { return int(random.bounded(5)); };
        const QString guid = QUuid::createUuid().toString();
        records.append(QJsonObject { { "guid", guid }, { "guidId", guid }, { "timeTick", tick },
            { "subject", i % 7 == 0 ? QStringLiteral("主题") : QString() },
            { "segment", segment ? QStringLiteral("环节%1").arg(i / 500) : QString() }, { "ismarked", false },
            { "ismedia", false }, { "nodetype", segment ? 2 : 1 }, { "recordNum", 0 },
            { "textRecordItem", QJsonArray() }, { "mutidatafile", QJsonObject() },
            { "type", segment || i % 13 == 0 ? QString() : QString::fromUtf8(types[random.bounded(8)]) },
            { "typeindex", 0 }, { "typesecondIndex", 0 },
            { "typesecond", QString::fromUtf8(seconds[random.bounded(5)]) },
            { "role", int(random.bounded(4)) - 1 }, { "teacherleadscore", int(random.bounded(6)) },
            { "studentEchoScore", int(random.bounded(6)) }, { "startingType", point() },
            { "endingType", point() }, { "studentNumberA", 1 + int(random.bounded(50)) },
            { "studentNumberB", 1 + int(random.bounded(50)) } });
    }
    return QJsonObject { { "evaluationRecord",
                             QJsonObject { { "tickCount", kLessonSeconds }, { "previewEditCount", 0 },
                                 { "records", records } } },
        { "seats", QJsonObject { { "lecternPosition", 1 }, { "seats", seats } } } };
}

// The best and the median of `rounds` runs, in milliseconds.
QPair<double, double> measure(int rounds, const std::function<void()>& call)
{
    // Needs rounds of at least 1, as first() and at() may not be called on an empty vector; main
    // clamps the argument. With an even count the median is the upper of the two middle values:
    // the sixth of 10.
    QVector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        call();
        times.append(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return { times.first(), times.at(times.size() / 2) };
}

} // namespace

int main(int argc, char** argv)
{
    KxSystemZone::readOnce(); // as the program does at start-up
    QTemporaryDir data;
    // Set before the model exists, so that the data paths it looks up lead into the temporary
    // folder.
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is no number, which becomes one round.
    const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 10;

    KXEvaluationModel model(QUuid::createUuid(), 1);
    model.FromRecord(QJsonDocument(lesson()));
    KXReportDataGenerator* generator = model.reportDataGenerator();
    QTextStream out(stdout);
    out << "records: " << model.rowCount() << ", lesson length: " << model.tickCount()
        << " s, rounds: " << rounds << "\n";
    // Times taken on a shorter lesson would look better than they are, so nothing is measured
    // then.
    if (model.rowCount() != kRecords) {
        out << "the record file was not read whole\n";
        return 1;
    }

    // Adds up the result sizes over all rounds and is printed at the end, so that each result is
    // used. The conversions to JSON object, list and map are part of the timed work.
    int sink = 0;
    const auto report = [&](const char* name, const std::function<void()>& call) {
        const auto [best, median] = measure(rounds, call);
        out << QString("%1: best %2 ms, median %3 ms (target <= 200 ms)\n")
                   .arg(QLatin1String(name), -20)
                   .arg(best, 0, 'f', 1)
                   .arg(median, 0, 'f', 1);
    };
    report("lessonStructureData", [&] { sink += generator->lessonStructureData().toJsonObject().size(); });
    report("tsData", [&] { sink += generator->tsData().toList().size(); });
    report("activityData", [&] { sink += generator->activityData().toMap().size(); });
    // Timed in rounds of its own, the calls back to back, not summed from the figures above.
    report("all three", [&] {
        sink += generator->lessonStructureData().toJsonObject().size() + generator->tsData().toList().size()
            + generator->activityData().toMap().size();
    });
    out << "(" << sink << ")\n";
    return 0;
}
