/*
 * Builds a two-level tree of scored items, either blank from an indicator file (load) or with its
 * results from a saved record (fromJson), and writes it back with toJson. Both readers start with
 * reset() and announce the finished tree at their end. The first-level items are children of the
 * model and the second-level items children of their first-level item, so deleting a parent
 * removes its branch. Scores given through setScore() lead to recompute(), which derives the
 * averages and the unscored count from the tree.
 */
#include "evaluation/kxoverallevaluationmodel.h"

#include "core/kxlogwriter.h"
#include "evaluation/kxboarddataserializationhelper.h"
#include "evaluation/kxoverallevaluationbigitem.h"
#include "evaluation/kxoverallevaluationsmallitem.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {
void logLoad(const QString& message)
{
    logLine("KXOverallEvaluationModel::load", message);
}

// One digit after the point, rounded as QString::number does (2.25 gives 2.3); empty when
// nothing is scored.
QString average(int sum, int count)
{
    // Scores 4, 5 and 4 give 13 / 3, shown as "4.3". The test on count also keeps the division
    // from running with 0.
    return count > 0 ? QString::number(double(sum) / count, 'f', 1) : QString();
}

// The most that `items` (second-level items) can score, or -1 when one of them has no points and
// so no bound.
int highestPoints(const QList<QObject*>& items)
{
    // An empty list gives 0, so beside it just an empty average or a zero fits.
    int highest = 0;
    for (QObject* object : items) {
        const int points = static_cast<KXOverallEvaluationSmallItem*>(object)->points();
        // Points of 5 and 10 give 10; points of 5 and 0 give -1, as an item with unknown points
        // may hold a score of any size.
        if (points <= 0)
            return -1;
        highest = qMax(highest, points);
    }
    return highest;
}

// Whether a stored average can stand beside its scores: empty, or a number from 0 up to
// `highest` (any number from 0 up for -1). A record that holds another (cut, edited, another
// form) gets the average its scores give, so no page or report shows a score off the set's scale.
bool averageFits(const QString& stored, int highest)
{
    if (stored.isEmpty())
        return true;
    bool number = false;
    const double value = stored.toDouble(&number);
    // With a highest value of 5, "4.3" fits, while "86", "-1" and text that is no number do not.
    return number && value >= 0 && (highest < 0 || value <= highest);
}
} // namespace

KXOverallEvaluationModel::KXOverallEvaluationModel(const QUuid& courseId, QObject* parent)
    : QObject(parent)
    , m_courseId(courseId)
    , m_lists(KxItemMediaLists::create(this, courseId))
{
}

void KXOverallEvaluationModel::registerTypes()
{
    qRegisterMetaType<KXOverallEvaluationModel*>("KXOverallEvaluationModel*");
}

KXOverallEvaluationBigItem* KXOverallEvaluationModel::bigItem(int index) const
{
    if (index < 0 || index >= m_bigItems.size())
        return nullptr;
    // The cast is unchecked and relies on load() and fromJson() putting nothing but
    // KXOverallEvaluationBigItem objects in the list.
    return static_cast<KXOverallEvaluationBigItem*>(m_bigItems.at(index));
}

void KXOverallEvaluationModel::setBoardData(QString boardData)
{
    if (m_boardData == boardData)
        return;
    m_boardData = boardData;
    emit boardDataChanged(boardData);
}

void KXOverallEvaluationModel::setAvgScore(QString avgScore)
{
    if (m_avgScore == avgScore)
        return;
    m_avgScore = avgScore;
    emit avgScoreChanged(avgScore);
}

void KXOverallEvaluationModel::setUnEvaluatedCount(int count)
{
    if (m_unEvaluatedCount == count)
        return;
    m_unEvaluatedCount = count;
    emit unEvaluatedCountChanged(count);
}

void KXOverallEvaluationModel::setScore(int bigItemIndex, int smallItemIndex, int score)
{
    KXOverallEvaluationBigItem* big = bigItem(bigItemIndex);
    // A bad first index leads to null here as well, so one test covers both levels.
    KXOverallEvaluationSmallItem* small = big ? big->smallItem(smallItemIndex) : nullptr;
    if (!small)
        return;
    small->setScore(score);
    recompute();
}

// Averages cover scored items alone; a score of 0 counts as unscored. With scores 4 and 5 in one
// item and 3 and 0 in another, the averages are "4.5" and "3.0", the overall one is 12 / 3 =
// "4.0", and one item is unscored.
void KXOverallEvaluationModel::recompute()
{
    int totalSum = 0;
    int totalCount = 0;
    int unscored = 0;
    for (QObject* object : qAsConst(m_bigItems)) {
        auto* big = static_cast<KXOverallEvaluationBigItem*>(object);
        int sum = 0;
        int count = 0;
        for (QObject* smallObject : big->smallItems()) {
            const int score = static_cast<KXOverallEvaluationSmallItem*>(smallObject)->score();
            if (score > 0) {
                sum += score;
                ++count;
            } else {
                ++unscored;
            }
        }
        big->setAvgScore(average(sum, count));
        totalSum += sum;
        totalCount += count;
    }
    setUnEvaluatedCount(unscored);
    // The mean of all scored second-level items, not of the first-level averages.
    setAvgScore(average(totalSum, totalCount));
}

void KXOverallEvaluationModel::reset()
{
    if (!m_bigItems.isEmpty()) {
        // The copy keeps the pointers for deletion after the member list, which QML reads through
        // the property, has been emptied.
        const QList<QObject*> leaving = m_bigItems;
        m_bigItems.clear();
        // QML lets go of the items before they are deleted.
        emit bigItemsChanged();
        for (QObject* item : leaving)
            item->deleteLater();
    }
    setBoardData(QString());
    m_lists.video->Clear();
    m_lists.audio->Clear();
    m_lists.text->Clear();
    setAvgScore(QString());
    setUnEvaluatedCount(0);
}

void KXOverallEvaluationModel::load(const QString& fileName)
{
    // Comes before the checks below, so each early return leaves an empty model rather than the
    // previous set.
    reset();
    if (!QFile::exists(fileName)) {
        logLoad(QStringLiteral("%1:%2").arg(QStringLiteral("评价指标文件不存在"), fileName));
        return;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        logLoad(QStringLiteral("打开文件失败"));
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        logLoad(QStringLiteral("json指标文件解析出错"));
        return;
    }
    int total = 0;
    for (const QJsonValue& element : document.array()) {
        const QJsonObject object = element.toObject();
        // The model is the parent, so items still listed when it is destroyed go with it.
        auto* big = new KXOverallEvaluationBigItem(m_courseId, this);
        big->setName(object.value(QStringLiteral("name")).toString());
        QList<QObject*> smallItems;
        for (const QJsonValue& second : object.value(QStringLiteral("secondClassIndicatorSuit")).toArray()) {
            // Parented to the first-level item, whose deletion in reset() therefore takes this one
            // along.
            auto* small = new KXOverallEvaluationSmallItem(big);
            small->setName(second.toObject().value(QStringLiteral("name")).toString());
            // The set's "score" of a criterion is the most it can be given.
            small->setPoints(second.toObject().value(QStringLiteral("score")).toInt());
            smallItems.append(small);
        }
        total += smallItems.size();
        big->setSmallItems(smallItems);
        m_bigItems.append(big);
    }
    // Sent once, when the tree is complete, so listeners do not see a half-built list.
    emit bigItemsChanged();
    // Nothing is scored yet, so the count is simply the number of second-level items; the averages
    // stay empty from reset().
    setUnEvaluatedCount(total);
}

// Returns two parts: "overall" with the board data, average and count of the whole, and
// "firstClassIndicatorSuit" with one entry for each first-level item in list order. fromJson()
// reads the same keys, so the two must change together.
QJsonObject KXOverallEvaluationModel::toJson(QVector<KxBoardFile>* boards) const
{
    QJsonArray firstClass;
    for (QObject* object : m_bigItems) {
        auto* big = static_cast<KXOverallEvaluationBigItem*>(object);
        QJsonArray secondClass;
        for (QObject* smallObject : big->smallItems()) {
            auto* small = static_cast<KXOverallEvaluationSmallItem*>(smallObject);
            // "score" is the score given here, whereas in the file load() reads it is the highest
            // possible one; that limit is saved as "points".
            QJsonObject second { { QStringLiteral("name"), small->name() },
                { QStringLiteral("score"), small->score() } };
            // Only where the set gave them: records of sets without points keep their form.
            if (small->points() > 0)
                second.insert(QStringLiteral("points"), small->points());
            secondClass.append(second);
        }
        firstClass.append(QJsonObject { { QStringLiteral("name"), big->name() },
            { QStringLiteral("avgScore"), big->avgScore() },
            { QStringLiteral("boardData"),
                KXBoardDataSerializationHelper::toNewFile(m_courseId, big->boardData(), big->videoRecord(),
                    big->audioRecord(), big->textRecord(), boards) },
            { QStringLiteral("secondClassIndicatorSuit"), secondClass } });
    }
    const QJsonObject overall { { QStringLiteral("boardData"),
                                    KXBoardDataSerializationHelper::toNewFile(m_courseId, m_boardData,
                                        m_lists.video, m_lists.audio, m_lists.text, boards) },
        { QStringLiteral("avgScore"), m_avgScore },
        { QStringLiteral("unEvaluatedCount"), m_unEvaluatedCount } };
    return QJsonObject { { QStringLiteral("overall"), overall },
        { QStringLiteral("firstClassIndicatorSuit"), firstClass } };
}

void KXOverallEvaluationModel::fromJson(const QJsonObject& object)
{
    // Also empties the media lists, which are created once with the model and filled again below.
    reset();
    const QJsonObject overall = object.value(QStringLiteral("overall")).toObject();
    QString board;
    // The helper fills the three lists in place and hands back the board text, which then goes
    // through the setter so that a change is announced.
    KXBoardDataSerializationHelper::fromJson(m_courseId,
        overall.value(QStringLiteral("boardData")).toObject(), &board, m_lists.video, m_lists.audio,
        m_lists.text);
    setBoardData(board);

    for (const QJsonValue& element : object.value(QStringLiteral("firstClassIndicatorSuit")).toArray()) {
        const QJsonObject first = element.toObject();
        auto* big = new KXOverallEvaluationBigItem(m_courseId, this);
        big->setName(first.value(QStringLiteral("name")).toString());
        big->setAvgScore(first.value(QStringLiteral("avgScore")).toString());
        QString bigBoard;
        KXBoardDataSerializationHelper::fromJson(m_courseId,
            first.value(QStringLiteral("boardData")).toObject(), &bigBoard, big->videoRecord(),
            big->audioRecord(), big->textRecord());
        big->setBoardData(bigBoard);
        QList<QObject*> smallItems;
        for (const QJsonValue& second : first.value(QStringLiteral("secondClassIndicatorSuit")).toArray()) {
            const QJsonObject secondObject = second.toObject();
            auto* small = new KXOverallEvaluationSmallItem(big);
            small->setName(secondObject.value(QStringLiteral("name")).toString());
            // Set before the score so that the limit already holds: 5 points with a stored score
            // of 9 give 5. A record without "points" reads as 0, which leaves the score without an
            // upper limit.
            small->setPoints(secondObject.value(QStringLiteral("points")).toInt());
            small->setScore(secondObject.value(QStringLiteral("score")).toInt());
            smallItems.append(small);
        }
        big->setSmallItems(smallItems);
        m_bigItems.append(big);
    }
    // The stored averages are kept where they fit the scale (a record of an earlier version may
    // have averaged otherwise), the others are those the scores give; the count is kept.
    recompute();
    // Collects the second-level items of all first-level items, because the overall average is
    // checked against the highest points among them.
    QList<QObject*> allItems;
    const QJsonArray firsts = object.value(QStringLiteral("firstClassIndicatorSuit")).toArray();
    for (int i = 0; i < m_bigItems.size(); ++i) {
        auto* big = static_cast<KXOverallEvaluationBigItem*>(m_bigItems.at(i));
        allItems += big->smallItems();
        // Index i matches in both lists, since the loop above made exactly one item for each array
        // element, in order.
        const QString stored = firsts.at(i).toObject().value(QStringLiteral("avgScore")).toString();
        // For scores 4 and 5 out of 5 points each, a stored "4.4" replaces the computed "4.5",
        // while a stored "45" is passed over.
        if (averageFits(stored, highestPoints(big->smallItems())))
            big->setAvgScore(stored);
    }
    const QString stored = overall.value(QStringLiteral("avgScore")).toString();
    // One item without points anywhere lifts the upper bound for the overall average, though
    // first-level items whose own points are all known keep theirs.
    if (averageFits(stored, highestPoints(allItems)))
        setAvgScore(stored);
    // Has to follow recompute(), which sets the count from the scores and would overwrite the
    // stored one.
    setUnEvaluatedCount(overall.value(QStringLiteral("unEvaluatedCount")).toInt());
    // Comes last, so listeners find items, averages and count in their final state.
    emit bigItemsChanged();
}
