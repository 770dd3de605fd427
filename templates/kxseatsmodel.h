#pragma once

#include "templates/kxseat.h"

#include <QAbstractListModel>
#include <QJsonObject>
#include <QVariantMap>
#include <QVector>

// A seating chart: the lectern position and the seats, row-major with eight seats to a row (seat i
// stands in row i / 8, column i % 8). The content of a seating-chart template, the seating chart of
// an evaluation and the "seats" value of its record file, all in the same JSON form:
// {"lecternPosition": int, "seats": [{"isBlank", "number" (non-blank seats only), "name", "sex",
// "level", "actionCount"}, ...]}. Writing numbers the non-blank seats 1, 2, 3... in seat order;
// reading keeps the numbers found and editing never changes one.
class KXSeatsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(KXSeatsModel::KXLecternPosition lecternPos READ lecternPos WRITE setLecternPos NOTIFY
            lecternPosChanged)
public:
    enum KXLecternPosition { LecternLeft = 0, LecternCenter = 1, LecternRight = 2 };
    Q_ENUM(KXLecternPosition)

    enum Role {
        IsBlankRole = Qt::UserRole + 1,
        NumberRole,
        NameRole,
        SexRole,
        LevelRole,
        ActionCountRole,
    };

    // Seats a default chart holds: 11 rows of 8.
    static constexpr int DefaultSeatCount = 88;
    static constexpr int SeatsPerRow = 8;

    explicit KXSeatsModel(QObject* parent = nullptr);

    // Registers the metatype "KXSeatsModel*" and the class as the creatable QML type
    // "KXLecternPosition" of "KXQMLEnums" 1.0, through which QML reaches the lectern positions.
    static void registerTypes();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    KXLecternPosition lecternPos() const { return m_lecternPos; }

    // Every role name mapped to its value at row; invalid values for a row outside the list.
    Q_INVOKABLE QVariantMap get(int row) const;
    // The first seat numbered studentNumber counts one action more; nothing when none is.
    Q_INVOKABLE void addActionOnSeat(int studentNumber);
    // The index of the first seat numbered number; -1 when none is.
    Q_INVOKABLE int getIndexByNumber(int number) const;
    // The seat setters store and announce the row (also for an unchanged value); an index outside
    // the list does nothing. None of them changes a seat's number.
    Q_INVOKABLE void setIsBlank(int seatIndex, bool isBlank);
    Q_INVOKABLE void setSex(int seatIndex, int sex);
    Q_INVOKABLE void setLevel(int seatIndex, int level);
    Q_INVOKABLE void setStudentName(int seatIndex, const QString& name);
    // Fills the row of index from its first seat up to index: every blank seat on the way becomes
    // non-blank with sex 1.
    Q_INVOKABLE void setSeats(int index);

    // Removes every seat with one announcement, when there are any; the lectern stays.
    void clear();
    // Replaces lectern and seats by the document's. Missing or mistyped values read as 0, false or
    // empty; an element that is not an object reads as a non-blank seat of zeros.
    void fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    // 88 blank seats and the lectern at the centre.
    void resetToDefault();
    // Empties the chart, then reads it from a file holding its document. A missing or unreadable
    // file, broken JSON or a document that is not an object is logged and leaves no seats.
    void load(const QString& fileName);
    // The first seat numbered studentNumber counts one action less (it may go below 0).
    void removeActionOnSeat(int studentNumber);
    // The name of the first seat numbered number; empty when none is.
    QString studentNameByNumber(int number) const;
    // A copy of the first seat numbered number; a default seat when none is.
    KXSeat seatByNumber(int number) const;

public slots:
    void setLecternPos(KXSeatsModel::KXLecternPosition lecternPos);

signals:
    // Qualified, so that the signal argument carries the enumeration's registered type.
    void lecternPosChanged(KXSeatsModel::KXLecternPosition lecternPos);

private:
    template <class Edit> void editSeat(int seatIndex, Edit edit);
    void announceRow(int row);
    void insertSeats(const QVector<KXSeat>& seats);

    QVector<KXSeat> m_seats;
    // Nothing sets it before the first read or reset; a chart read without a value has it at the left.
    KXLecternPosition m_lecternPos = LecternLeft;
};
