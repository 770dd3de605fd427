#pragma once

#include "evaluation/kxseatsstatisticalitem.h"

#include <QAbstractListModel>
#include <QSharedPointer>
#include <QVector>

class KXRecord;
class KXSeatsModel;

// The seat statistics of an evaluation: who took part in the marked activities, one entry per
// student, group or class end point of a mark's seat track, ascending by student number and then
// by time. Kept only in memory; the evaluation model rebuilds it when QML asks.
class KXSeatsTrackStatisticalModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The numbers that stand for more than one seat, or for the teacher, in seat tracks and
    // report actors. The statistics never hold TeacherNumber.
    enum SpecialStudentNumber { AllStudentsNumber = -10, GroupNumber = -9, TeacherNumber = -8 };
    Q_ENUM(SpecialStudentNumber)

    enum Roles { StudentNumberRole = Qt::UserRole + 1, StudentNameRole, TimeTickRole, ActionTypeRole };

    explicit KXSeatsTrackStatisticalModel(QObject* parent = nullptr);

    // The metatype "KXSeatsTrackStatisticalModel*" and the class as the creatable QML type
    // "SpecialStudentNumber" of "KXQMLEnums" 1.0, through which QML reads the special numbers.
    static void registerTypes();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row of the first entry for `number` (the student's earliest, the list being sorted);
    // -1 when there is none.
    Q_INVOKABLE int positionByNumber(int number) const;
    // The time tick of the entry at `index`; 0 for an empty list or a row outside it.
    Q_INVOKABLE int findTimeTickByIndex(int index) const;

    // The entries of the given time line: for each mark (segments never count), its start point
    // then its end point when that is a student, a group or the whole class; names come from
    // `seats` (may be null: no names). Sorted by number, then by tick.
    static QVector<KXSeatsStatisticalItem> collect(
        const QVector<QSharedPointer<KXRecord>>& records, const KXSeatsModel* seats);

    // Replaces every entry: one removal over the old rows (when there are any), then one
    // insertion of the new ones (when there are any). An empty list thus empties the model.
    void setItems(const QVector<KXSeatsStatisticalItem>& items);
    void clear();

    QVector<KXSeatsStatisticalItem> items() const { return m_items; }

private:
    QVector<KXSeatsStatisticalItem> m_items;
};
