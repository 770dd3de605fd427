/*
 * Checks the two-level evaluation model through four routes: loading criteria from an indicator
 * file, scoring them, writing the result as JSON and reading such JSON back. Before each test
 * function or data row, init makes a new lesson id and writes an indicator file with two
 * first-level items holding three and two criteria, which most tests then load. Expected averages
 * and unscored counts are fixed texts and numbers, with 0 meaning not yet scored. Replaced items
 * are deleted through the event queue, so tests that watch them disappear have to flush that queue
 * themselves.
 */
#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "core/logreader.h"
#include "evaluation/kxoverallevaluationbigitem.h"
#include "evaluation/kxoverallevaluationmodel.h"
#include "evaluation/kxoverallevaluationsmallitem.h"
#include "support/testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QQmlEngine>
#include <QtTest>

using Scores = QVector<QVector<int>>;
// Lets a table column carry Scores inside a QVariant, which addColumn and QFETCH need. Each inner
// vector is one setScore call: first-level index, second-level index, score, as in { 0, 1, 5 }.
Q_DECLARE_METATYPE(Scores)

namespace {
// Two first-level items with three and two second-level items.
const QByteArray indicatorDocument = R"([
    {"name":"教学目标","secondClassIndicatorSuit":[{"name":"目标明确"},{"name":"重点突出"},{"name":"难点突破"}]},
    {"name":"教学过程","secondClassIndicatorSuit":[{"name":"环节清晰","extra":1},{"name":"互动充分"}]}
])";

// No event loop runs inside a test function, so objects released with deleteLater would otherwise
// stay alive. The null receiver covers objects whoever owns them, and the event type keeps other
// posted events in the queue.
void runDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace

class TestKxOverallEvaluation : public QObject {
    Q_OBJECT
private:
    // Renewed by init, so folders derived from it start empty for each row; the file counts in
    // jsonRoundTripKeepsStoredAverages depend on that.
    QUuid m_lesson;
    QString m_document;

    // Gives a model with five unscored criteria. It has no parent, so the returned pointer is its
    // sole owner.
    std::unique_ptr<KXOverallEvaluationModel> loaded()
    {
        auto model = std::make_unique<KXOverallEvaluationModel>(m_lesson, nullptr);
        model->load(m_document);
        return model;
    }

private slots:
    // Qt Test runs this before each test function and again before each data row, so no row sees
    // the lesson or document of another.
    void init()
    {
        KxAccountDetails::instance()->setAccountId(21);
        m_lesson = QUuid::createUuid();
        m_document = KxDirHelper::evaluationIndicatorDir(m_lesson) + QUuid::createUuid().toString() + ".json";
        QVERIFY(TestSupport::writeFile(m_document, indicatorDocument));
    }

    void cleanup() { runDeferredDeletes(); }

    void loadBuildsTheItems()
    {
        KXOverallEvaluationModel model(m_lesson, nullptr);
        // Both spies have to be attached before load, or its signals would be missed. Two
        // first-level items are built, yet bigItemsChanged is expected once, for the finished
        // list.
        QSignalSpy items(&model, &KXOverallEvaluationModel::bigItemsChanged);
        QSignalSpy count(&model, &KXOverallEvaluationModel::unEvaluatedCountChanged);
        model.load(m_document);
        QCOMPARE(items.count(), 1);
        QCOMPARE(count.count(), 1);
        // Three criteria in the first item plus two in the second. With none scored the average is
        // an empty text, not "0.0".
        QCOMPARE(model.unEvaluatedCount(), 5);
        QCOMPARE(model.avgScore(), QString(""));
        QCOMPARE(model.bigItems().size(), 2);
        KXOverallEvaluationBigItem* second = model.bigItem(1);
        QCOMPARE(second->name(), QString("教学过程"));
        QCOMPARE(second->avgScore(), QString());
        QCOMPARE(second->smallItems().size(), 2);
        QCOMPARE(second->smallItem(1)->name(), QString("互动充分"));
        QCOMPARE(second->smallItem(1)->score(), 0);
        // The parent chain runs from model to first-level item to criterion, so destroying the
        // model takes the whole tree with it.
        QCOMPARE(second->parent(), &model);
        QCOMPARE(second->smallItem(0)->parent(), second);
        // With C++ ownership the QML engine never garbage-collects the record, which still belongs
        // to its item.
        QCOMPARE(QQmlEngine::objectOwnership(second->videoRecord()), QQmlEngine::CppOwnership);
    }

    void scoring_data()
    {
        QTest::addColumn<Scores>("scores");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("overall");
        QTest::addColumn<int>("unscored");
        // Unscored criteria stay out of the mean: (4 + 5) / 2 = 4.5, not 9 / 5. The count goes
        // from 5 to 3.
        QTest::newRow("4 and 5 in the first") << Scores { { 0, 0, 4 }, { 0, 1, 5 } } << "4.5"
                                              << ""
                                              << "4.5" << 3;
        QTest::newRow("3, 3 and 4 give 3.3") << Scores { { 0, 0, 3 }, { 0, 1, 3 }, { 0, 2, 4 } } << "3.3"
                                             << ""
                                             << "3.3" << 2;
        QTest::newRow("4 alone gives 4.0") << Scores { { 1, 1, 4 } } << ""
                                           << "4.0"
                                           << "4.0" << 4;
        // The third call takes back the 5, so the average falls from 4.5 to 4.0 and the unscored
        // count rises from 3 to 4.
        QTest::newRow("back to 0 is unscored") << Scores { { 0, 0, 4 }, { 0, 1, 5 }, { 0, 1, 0 } } << "4.0"
                                               << ""
                                               << "4.0" << 4;
        QTest::newRow("negative is stored as 0, unscored") << Scores { { 0, 0, -2 } } << ""
                                                           << ""
                                                           << "" << 5;
        // The overall value is (5 + 2 + 2) / 3 = 3.0. Averaging the two first-level averages would
        // give (5.0 + 2.0) / 2 = 3.5.
        QTest::newRow("mean of items, not of averages")
            << Scores { { 0, 0, 5 }, { 1, 0, 2 }, { 1, 1, 2 } } << "5.0"
            << "2.0"
            << "3.0" << 2;
        // 9 / 4 = 2.25 is exact in binary, so this is a true tie: it must round up to 2.3, where
        // rounding half to even would give 2.2.
        QTest::newRow("2.25 is written 2.3")
            << Scores { { 0, 0, 2 }, { 0, 1, 2 }, { 0, 2, 2 }, { 1, 0, 3 } } << "2.0"
            << "3.0"
            << "2.3" << 1;
    }

    void scoring()
    {
        QFETCH(Scores, scores);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, overall);
        QFETCH(int, unscored);
        auto model = loaded();
        for (const QVector<int>& s : scores)
            model->setScore(s[0], s[1], s[2]);
        QCOMPARE(model->bigItem(0)->avgScore(), first);
        QCOMPARE(model->bigItem(1)->avgScore(), second);
        QCOMPARE(model->avgScore(), overall);
        QCOMPARE(model->unEvaluatedCount(), unscored);
        // A later call may overwrite an earlier one on the same criterion, so just the last call
        // has a certain stored score. qMax mirrors the rule that a negative score is kept as 0.
        const QVector<int>& last = scores.last();
        QCOMPARE(model->bigItem(last[0])->smallItem(last[1])->score(), qMax(last[2], 0));
    }

    // The evaluation set's "score" of a criterion is its points: no score goes beyond them or
    // below 0, whether it comes from the page, the item itself or a stored record.
    void scoresStayWithinPoints_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("average");
        QTest::newRow("13 on a 12-point item") << "model" << 13 << 12 << "12.0";
        QTest::newRow("the full points") << "model" << 12 << 12 << "12.0";
        QTest::newRow("within") << "model" << 7 << 7 << "7.0";
        QTest::newRow("below 0") << "model" << -3 << 0 << "";
        // The score is cut to 12 but the average stays empty: the item's own setter does not make
        // the model recompute, unlike setScore on the model.
        QTest::newRow("the item's own setter") << "item" << 40 << 12 << "";
        // The record is taken from an unscored model, so its stored average is empty and stays so
        // although the score read back is 12.
        QTest::newRow("a stored record beyond the points") << "record" << 13 << 12 << "";
    }

    void scoresStayWithinPoints()
    {
        QFETCH(QString, road);
        QFETCH(int, given);
        QFETCH(int, stored);
        QFETCH(QString, average);
        // The second criterion has no "score" in the document and so gets 0 points, which means no
        // upper limit rather than a limit of 0.
        const QString document = KxDirHelper::evaluationIndicatorDir(m_lesson) + "points.json";
        QVERIFY(TestSupport::writeFile(document,
            R"([{"name":"教学目标","secondClassIndicatorSuit":[{"name":"目标明确","score":12},{"name":"重点突出"}]}])"));
        KXOverallEvaluationModel model(m_lesson, nullptr);
        model.load(document);
        KXOverallEvaluationSmallItem* item = model.bigItem(0)->smallItem(0);
        QCOMPARE(item->points(), 12);
        QCOMPARE(model.bigItem(0)->smallItem(1)->points(), 0);
        if (road == "model") {
            model.setScore(0, 0, given);
        } else if (road == "item") {
            item->setScore(given);
        } else {
            // Qt's JSON containers are values, so changing a nested copy leaves the outer one
            // untouched. The edited array therefore goes back level by level: seconds into first,
            // first into firsts, firsts into json.
            QJsonObject json = model.toJson();
            QJsonArray firsts = json.value("firstClassIndicatorSuit").toArray();
            QJsonObject first = firsts.at(0).toObject();
            QJsonArray seconds = first.value("secondClassIndicatorSuit").toArray();
            QCOMPARE(seconds.at(0).toObject().value("points").toInt(), 12);
            // Points of 0 are left out of the written record, so a missing key and 0 mean the same
            // when it is read.
            QVERIFY(!seconds.at(1).toObject().contains("points"));
            seconds[0] = QJsonObject { { "name", "目标明确" }, { "score", given }, { "points", 12 } };
            first.insert("secondClassIndicatorSuit", seconds);
            firsts[0] = first;
            json.insert("firstClassIndicatorSuit", firsts);
            model.fromJson(json);
            // fromJson builds new items, so the pointer taken before it must be fetched again.
            item = model.bigItem(0)->smallItem(0);
            QCOMPARE(item->points(), 12);
        }
        QCOMPARE(item->score(), stored);
        QCOMPARE(model.avgScore(), average);
        // A criterion without points takes any score from 0 up.
        model.setScore(0, 1, 99);
        QCOMPARE(model.bigItem(0)->smallItem(1)->score(), 99);
    }

    // A record file's averages reach the evaluation page and the report as they are; one off the
    // items' scale (a cut or edited file) gives way to the average its scores give.
    void storedAveragesStayOnTheScale_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        // 9.5 lies within 0 to 10 and is kept, though the single score of 4 would average to 4.0.
        // This tells keeping from recomputing.
        QTest::newRow("within the points") << 10 << "9.5"
                                           << "9.5";
        QTest::newRow("above the points") << 10 << "1000"
                                          << "4.0";
        QTest::newRow("below 0") << 10 << "-5"
                                 << "4.0";
        QTest::newRow("not a number") << 10 << "满分"
                                      << "4.0";
        // An empty average counts as nothing stored, not as a bad number, so it is not replaced by
        // 4.0.
        QTest::newRow("nothing stored") << 10 << ""
                                        << "";
        // Without points there is no upper end to the scale, so 1000 passes; the next row shows
        // that the lower end of 0 still holds.
        QTest::newRow("items without points take any number from 0") << 0 << "1000"
                                                                     << "1000";
        QTest::newRow("below 0 without points") << 0 << "-5"
                                                << "4.0";
    }

    void storedAveragesStayOnTheScale()
    {
        QFETCH(int, points);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        // One criterion scored 4 makes the fallback average 4.0 at both levels.
        QJsonObject second { { "name", "目标明确" }, { "score", 4 } };
        if (points > 0)
            second.insert("points", points);
        // The same stored text is placed at the overall and the first-level position, so both are
        // checked against one expected value.
        const QJsonObject record { { "overall",
                                       QJsonObject { { "avgScore", stored }, { "unEvaluatedCount", 0 } } },
            { "firstClassIndicatorSuit",
                QJsonArray { QJsonObject { { "name", "教学目标" }, { "avgScore", stored },
                    { "secondClassIndicatorSuit", QJsonArray { second } } } } } };
        KXOverallEvaluationModel model(m_lesson, nullptr);
        model.fromJson(record);
        QCOMPARE(model.bigItem(0)->smallItem(0)->score(), 4);
        QCOMPARE(model.avgScore(), shown);
        QCOMPARE(model.bigItem(0)->avgScore(), shown);
        // What the record file and the report are given next.
        const QJsonObject written = model.toJson();
        // The value written must be the one shown, so an off-scale average is not carried into the
        // next record.
        QCOMPARE(written.value("overall").toObject().value("avgScore").toString(), shown);
        QCOMPARE(
            written.value("firstClassIndicatorSuit").toArray().at(0).toObject().value("avgScore").toString(),
            shown);
    }

    void outOfRangeIndexRecomputesNothing_data()
    {
        QTest::addColumn<int>("big");
        QTest::addColumn<int>("small");
        QTest::newRow("first-level past the end") << 2 << 0;
        QTest::newRow("negative first-level") << -1 << 0;
        // Index 2 exists in the first item, which has three criteria, but not in the second, which
        // has two: the limit depends on the chosen first-level item.
        QTest::newRow("second-level past the end") << 1 << 2;
        QTest::newRow("negative second-level") << 0 << -1;
    }

    void outOfRangeIndexRecomputesNothing()
    {
        QFETCH(int, big);
        QFETCH(int, small);
        auto model = loaded();
        // Marker values no recomputation could give. Had the score of 5 been applied or the totals
        // refreshed, they would have changed.
        model->setAvgScore("stored");
        model->setUnEvaluatedCount(42);
        model->setScore(big, small, 5);
        QCOMPARE(model->avgScore(), QString("stored"));
        QCOMPARE(model->unEvaluatedCount(), 42);
        QCOMPARE(model->bigItem(0)->avgScore(), QString());
    }

    void loadFailuresLeaveTheModelReset_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("message");
        // Only this message has a %1 for the path; the other texts come out of arg unchanged.
        QTest::newRow("missing file") << "missing"
                                      << "评价指标文件不存在:%1";
        // A folder passes the existence check and fails at opening, so it reaches a different
        // message from the missing file.
        QTest::newRow("folder instead of a file") << "folder"
                                                  << "打开文件失败";
        // Valid JSON, but the top level has to be an array; it shares its message with text that
        // cannot be parsed.
        QTest::newRow("object at the top") << "object"
                                           << "json指标文件解析出错";
        QTest::newRow("truncated") << "truncated"
                                   << "json指标文件解析出错";
    }

    void loadFailuresLeaveTheModelReset()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, message);
        const QString file = KxDirHelper::evaluationIndicatorDir(m_lesson) + fixture + ".json";
        // "missing" has no branch here: nothing is created for it.
        if (fixture == "folder")
            QVERIFY(QDir().mkpath(file));
        else if (fixture == "object")
            QVERIFY(TestSupport::writeFile(file, R"({"name":"x"})"));
        else if (fixture == "truncated")
            QVERIFY(TestSupport::writeFile(file, indicatorDocument.left(30)));

        // The model is filled with items, a score, ink, a video entry and a text entry first, so
        // that a part left over after the failed load would show below.
        auto model = loaded();
        model->setScore(0, 0, 4);
        model->setBoardData("ink");
        model->videoRecord()->FromJson(QJsonArray { QJsonObject { { "url", "a.mp4" } } });
        model->textRecord()->createTextGuid();
        QPointer<QObject> item = model->bigItems().first();
        QSignalSpy items(model.get(), &KXOverallEvaluationModel::bigItemsChanged);
        // Taken right before load, so the comparison also proves that load logs exactly one line.
        const LogReader::Mark mark;
        model->load(file);
        QCOMPARE(mark.since(), QStringList { "KXOverallEvaluationModel::load, " + message.arg(file) });
        // Only the reset announces: QML drops the items before they go.
        QCOMPARE(items.count(), 1);
        QVERIFY(model->bigItems().isEmpty());
        QCOMPARE(model->avgScore(), QString());
        QCOMPARE(model->unEvaluatedCount(), 0);
        QCOMPARE(model->boardData(), QString());
        QCOMPARE(model->videoRecord()->rowCount(), 0);
        QCOMPARE(model->textRecord()->rowCount(), 0);
        // The old item must outlive load, because QML may still be using it until it has handled
        // the change signal. The QPointer turns null once the posted deletion has run.
        QVERIFY(item);
        runDeferredDeletes();
        QVERIFY(!item);

        // A failure on an empty model announces nothing.
        KXOverallEvaluationModel empty(m_lesson, nullptr);
        QSignalSpy none(&empty, &KXOverallEvaluationModel::bigItemsChanged);
        empty.load(file);
        QCOMPARE(none.count(), 0);
    }

    void jsonRoundTripKeepsStoredAverages()
    {
        auto model = loaded();
        model->setScore(0, 0, 4);
        // Two scored criteria give (4 + 3) / 2 = 3.5 and leave 5 - 2 = 3 unscored.
        model->setScore(1, 1, 3);
        model->setBoardData("overall ink");
        model->bigItem(1)->setBoardData("item ink");
        model->bigItem(1)->audioRecord()->FromJson(
            QJsonArray { QJsonObject { { "url", "a.mp4" }, { "begintick", 2 } } });
        model->textRecord()->addTextNote("x", "y", 1, model->textRecord()->createTextGuid());

        QJsonObject json = model->toJson();
        const QJsonObject overall = json.value("overall").toObject();
        QCOMPARE(overall.value("avgScore").toString(), QString("3.5"));
        QCOMPARE(overall.value("unEvaluatedCount").toInt(), 3);
        // The record holds an object with a folder path for the ink, while the drawing itself goes
        // into a file of the lesson.
        QCOMPARE(overall.value("boardData").toObject().value("path").toString(), QString("mutidata"));
        const QJsonArray firsts = json.value("firstClassIndicatorSuit").toArray();
        QCOMPARE(firsts.size(), 2);
        QCOMPARE(firsts.at(1).toObject().value("avgScore").toString(), QString("3.0"));
        QCOMPARE(firsts.at(1).toObject().value("secondClassIndicatorSuit").toArray().at(1),
            QJsonValue(QJsonObject { { "name", "互动充分" }, { "score", 3 } }));
        const int boardFiles = QDir(KxDirHelper::mutidataDir(m_lesson)).entryList(QDir::Files).size();
        QCOMPARE(boardFiles, 3);
        // Each toJson call writes its board files anew instead of reusing the earlier ones, so the
        // count goes from 3 to 6.
        model->toJson();
        QCOMPARE(QDir(KxDirHelper::mutidataDir(m_lesson)).entryList(QDir::Files).size(), 6);

        // Stored values that disagree with the scores are kept until the next score.
        QJsonObject changedOverall = overall;
        // 9.9 is accepted because these criteria have no points and so no upper limit.
        changedOverall.insert("avgScore", "9.9");
        changedOverall.insert("unEvaluatedCount", 7);
        json.insert("overall", changedOverall);

        // The same lesson id is needed here, since the ink is read back from that lesson's files.
        KXOverallEvaluationModel read(m_lesson, nullptr);
        QSignalSpy items(&read, &KXOverallEvaluationModel::bigItemsChanged);
        read.fromJson(json);
        QCOMPARE(items.count(), 1);
        QCOMPARE(read.avgScore(), QString("9.9"));
        QCOMPARE(read.unEvaluatedCount(), 7);
        QCOMPARE(read.boardData(), QString("overall ink"));
        QCOMPARE(read.textRecord()->ToJson(), model->textRecord()->ToJson());
        QCOMPARE(read.bigItem(1)->boardData(), QString("item ink"));
        QCOMPARE(read.bigItem(1)->audioRecord()->ToJson(), model->bigItem(1)->audioRecord()->ToJson());
        QCOMPARE(read.bigItem(1)->avgScore(), QString("3.0"));
        QCOMPARE(read.bigItem(0)->smallItem(0)->score(), 4);
        // This criterion is already at 0, yet the call still recomputes: the stored 9.9 and 7 give
        // way to 3.5 and 3.
        read.setScore(0, 1, 0);
        QCOMPARE(read.avgScore(), QString("3.5"));
        QCOMPARE(read.unEvaluatedCount(), 3);

        KXOverallEvaluationModel tolerant(m_lesson, nullptr);
        // A record with no "overall" and an item with no keys still loads: one item without
        // criteria, an empty average and a count of 0.
        tolerant.fromJson(QJsonObject { { "firstClassIndicatorSuit", QJsonArray { QJsonObject {} } } });
        QCOMPARE(tolerant.bigItems().size(), 1);
        QCOMPARE(tolerant.avgScore(), QString());
        QCOMPARE(tolerant.unEvaluatedCount(), 0);
        QVERIFY(tolerant.bigItem(0)->smallItems().isEmpty());
    }

    void settersEmitOnlyOnChange()
    {
        auto model = loaded();
        KXOverallEvaluationBigItem* big = model->bigItem(0);
        KXOverallEvaluationSmallItem* small = big->smallItem(0);
        QSignalSpy bigName(big, &KXOverallEvaluationBigItem::nameChanged);
        QSignalSpy score(small, &KXOverallEvaluationSmallItem::scoreChanged);
        QSignalSpy board(model.get(), &KXOverallEvaluationModel::boardDataChanged);
        // Each setter is called first with the value already held and then with a new one, so a
        // count of 1 shows that the first call was silent. A null QString counts as equal to the
        // empty board data.
        big->setName(big->name());
        big->setName("新");
        small->setScore(0);
        small->setScore(2);
        model->setBoardData(QString());
        model->setBoardData("b");
        QCOMPARE(bigName.count(), 1);
        QCOMPARE(score.count(), 1);
        QCOMPARE(board.count(), 1);

        QPointer<QObject> old = big->smallItems().first();
        QSignalSpy smalls(big, &KXOverallEvaluationBigItem::smallItemsChanged);
        // The new criterion gets its parent here. The replaced ones are deleted later, as with a
        // reload of the model, so a view can let go of them first.
        big->setSmallItems({ new KXOverallEvaluationSmallItem(big) });
        QCOMPARE(smalls.count(), 1);
        QVERIFY(old);
        runDeferredDeletes();
        QVERIFY(!old);
    }
};

// Starts a QCoreApplication without a GUI, which is enough for posted events. The moc include
// below is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestKxOverallEvaluation)
#include "tst_kxoverallevaluation.moc"
