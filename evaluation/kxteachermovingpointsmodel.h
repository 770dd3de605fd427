#pragma once

#include <QAbstractListModel>
#include <QJsonArray>
#include <QVector>

// One placement of the teacher on the classroom plan.
struct KXTeacherMovingPoint {
    int timeTick = 0;
    int x = 0;
    int y = 0;
};

// The teacher's positions during one evaluation, in the order they were added (nothing sorts
// them), with the position at a given second of the lesson.
class KXTeacherMovingPointsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { TimeTickRole = Qt::UserRole + 1, XRole, YRole };

    explicit KXTeacherMovingPointsModel(QObject* parent = nullptr);

    // The metatype "KXTeacherMovingPointsModel*"; the class is no creatable QML type.
    static void registerTypes();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void add(int time, int x, int y);
    // {"x", "y"} of the position in force at `time`: the one at that tick, else the last one
    // before the first later tick; a time before the first position gives the first position.
    // The integer 0 for an empty list.
    Q_INVOKABLE QVariant getPointByTimeTick(int time);

    QJsonArray toJson() const;
    void fromJson(const QJsonArray& array);
    void clear();

    QVector<KXTeacherMovingPoint> points() const { return m_points; }

private:
    QVector<KXTeacherMovingPoint> m_points;
};
