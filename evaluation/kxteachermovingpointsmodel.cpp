/*
 * Keeps a list of timed positions that grows by add or is replaced as a whole by fromJson, and
 * answers which position holds at a given time. Each change of the list is wrapped in the begin
 * and end calls of the Qt model, so attached views follow it. The lookup reads the list in stored
 * order, so callers should add positions with ascending ticks.
 */
#include "evaluation/kxteachermovingpointsmodel.h"

#include <QJsonObject>
#include <QVariantMap>

KXTeacherMovingPointsModel::KXTeacherMovingPointsModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void KXTeacherMovingPointsModel::registerTypes()
{
    qRegisterMetaType<KXTeacherMovingPointsModel*>("KXTeacherMovingPointsModel*");
}

int KXTeacherMovingPointsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_points.size();
}

QVariant KXTeacherMovingPointsModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    if (row < 0 || row >= m_points.size())
        return {};
    const KXTeacherMovingPoint& point = m_points.at(row);
    switch (role) {
    case TimeTickRole:
        return point.timeTick;
    case XRole:
        return point.x;
    case YRole:
        return point.y;
    default:
        return {};
    }
}

QHash<int, QByteArray> KXTeacherMovingPointsModel::roleNames() const
{
    // The roles are named "tx" and "ty", while the JSON and the lookup result use "x" and "y" for
    // the same values.
    return { { TimeTickRole, "timeTick" }, { XRole, "tx" }, { YRole, "ty" } };
}

void KXTeacherMovingPointsModel::add(int time, int x, int y)
{
    // Both bounds are the size before the append, which is the row the new point gets.
    beginInsertRows(QModelIndex(), m_points.size(), m_points.size());
    m_points.append({ time, x, y });
    endInsertRows();
}

// With ticks 10, 20 and 30, time 25 stops at 30 and steps back to the point of tick 20; time 5
// stops at once and stays on the first point; time 40 never stops and keeps the last point, the
// starting value of found. When several points share the asked tick, the first of them answers.
QVariant KXTeacherMovingPointsModel::getPointByTimeTick(int time)
{
    if (m_points.isEmpty())
        return 0;
    // The scan expects ascending ticks; for a list that is not, the first later tick decides.
    int found = m_points.size() - 1;
    for (int i = 0; i < m_points.size(); ++i) {
        if (m_points.at(i).timeTick == time) {
            found = i;
            break;
        }
        if (m_points.at(i).timeTick > time) {
            // Before the first position no earlier one exists: the first one answers.
            found = qMax(i - 1, 0);
            break;
        }
    }
    const KXTeacherMovingPoint& point = m_points.at(found);
    return QVariantMap { { QStringLiteral("x"), point.x }, { QStringLiteral("y"), point.y } };
}

QJsonArray KXTeacherMovingPointsModel::toJson() const
{
    QJsonArray array;
    for (const KXTeacherMovingPoint& point : m_points) {
        array.append(QJsonObject { { QStringLiteral("timeTick"), point.timeTick },
            { QStringLiteral("x"), point.x }, { QStringLiteral("y"), point.y } });
    }
    return array;
}

void KXTeacherMovingPointsModel::fromJson(const QJsonArray& array)
{
    clear();
    if (array.isEmpty())
        return;
    beginInsertRows(QModelIndex(), 0, array.size() - 1);
    // Every element adds a point, even a malformed one, whose missing or non-integer fields become
    // 0. Skipping elements here would leave fewer rows than were announced above.
    for (const QJsonValue& element : array) {
        const QJsonObject object = element.toObject();
        m_points.append({ object.value(QStringLiteral("timeTick")).toInt(),
            object.value(QStringLiteral("x")).toInt(), object.value(QStringLiteral("y")).toInt() });
    }
    endInsertRows();
}

void KXTeacherMovingPointsModel::clear()
{
    if (m_points.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, m_points.size() - 1);
    m_points.clear();
    endRemoveRows();
}
