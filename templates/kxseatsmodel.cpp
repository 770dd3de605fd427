/*
 * Holds a seating chart as one flat vector of seats, shown to QML as a list with one role per seat
 * field, and converts it to and from JSON. Edits of a single seat pass through editSeat, which
 * checks the index and announces the row. Loading and resetting first clear the chart and then
 * insert all new seats in one step. Actions and names are looked up by student number, the other
 * edits by position in the vector.
 */
#include "templates/kxseatsmodel.h"

#include "templates/kxtemplatefilereader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtQml>

namespace {
// Sent with every dataChanged of a row. A role added to data() belongs here too, or views would
// not be told that its value changed.
const QVector<int> kAllRoles = { KXSeatsModel::IsBlankRole, KXSeatsModel::NumberRole, KXSeatsModel::NameRole,
    KXSeatsModel::SexRole, KXSeatsModel::LevelRole, KXSeatsModel::ActionCountRole };

// Missing or wrongly typed values fall back to false, 0 or an empty string. A seat without isBlank
// is therefore read as occupied, although a default KXSeat is blank.
KXSeat seatFromJson(const QJsonObject& object)
{
    KXSeat seat;
    seat.isBlank = object.value(QStringLiteral("isBlank")).toBool();
    seat.number = object.value(QStringLiteral("number")).toInt();
    seat.name = object.value(QStringLiteral("name")).toString();
    seat.sex = object.value(QStringLiteral("sex")).toInt();
    seat.level = object.value(QStringLiteral("level")).toInt();
    seat.actionCount = object.value(QStringLiteral("actionCount")).toInt();
    return seat;
}
} // namespace

KXSeatsModel::KXSeatsModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void KXSeatsModel::registerTypes()
{
    qRegisterMetaType<KXSeatsModel*>("KXSeatsModel*");
    qmlRegisterType<KXSeatsModel>("KXQMLEnums", 1, 0, "KXLecternPosition");
    // Known by name, so that the argument of lecternPosChanged reaches QML handlers and queued slots.
    qRegisterMetaType<KXSeatsModel::KXLecternPosition>();
}

// A list has no rows below its rows; counting them there would make views recurse.
int KXSeatsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_seats.size();
}

QVariant KXSeatsModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    if (row < 0 || row >= m_seats.size() || index.column() != 0)
        return QVariant();
    const KXSeat& seat = m_seats.at(row);
    switch (role) {
    case IsBlankRole:
        return seat.isBlank;
    case NumberRole:
        return seat.number;
    case NameRole:
        return seat.name;
    case SexRole:
        return seat.sex;
    case LevelRole:
        return seat.level;
    case ActionCountRole:
        return seat.actionCount;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> KXSeatsModel::roleNames() const
{
    return { { IsBlankRole, "isBlank" }, { NumberRole, "number" }, { NameRole, "name" }, { SexRole, "sex" },
        { LevelRole, "level" }, { ActionCountRole, "actionCount" } };
}

QVariantMap KXSeatsModel::get(int row) const
{
    QVariantMap values;
    const QHash<int, QByteArray> roles = roleNames();
    // A row outside the chart still gives a map with all the role names as keys, each holding an
    // invalid value, because data() answers an invalid index that way.
    for (auto it = roles.cbegin(); it != roles.cend(); ++it)
        values.insert(QString::fromLatin1(it.value()), data(index(row, 0), it.key()));
    return values;
}

void KXSeatsModel::addActionOnSeat(int studentNumber)
{
    // An unknown number gives index -1, which editSeat ignores.
    editSeat(getIndexByNumber(studentNumber), [](KXSeat& seat) { ++seat.actionCount; });
}

// The first match wins. Default seats all have number 0, so looking up 0 finds the first seat that
// still has it.
int KXSeatsModel::getIndexByNumber(int number) const
{
    for (int i = 0; i < m_seats.size(); ++i) {
        if (m_seats.at(i).number == number)
            return i;
    }
    return -1;
}

void KXSeatsModel::setIsBlank(int seatIndex, bool isBlank)
{
    editSeat(seatIndex, [isBlank](KXSeat& seat) { seat.isBlank = isBlank; });
}

void KXSeatsModel::setSex(int seatIndex, int sex)
{
    editSeat(seatIndex, [sex](KXSeat& seat) { seat.sex = sex; });
}

void KXSeatsModel::setLevel(int seatIndex, int level)
{
    editSeat(seatIndex, [level](KXSeat& seat) { seat.level = level; });
}

void KXSeatsModel::setStudentName(int seatIndex, const QString& name)
{
    editSeat(seatIndex, [&name](KXSeat& seat) { seat.name = name; });
}

void KXSeatsModel::setSeats(int index)
{
    if (index < 0 || index >= m_seats.size())
        return;
    // Integer division finds the first seat of the row. If SeatsPerRow were 8, index 19 would give
    // 19 / 8 * 8 = 16, and the loop would visit 19, 18, 17 and 16.
    const int rowStart = index / SeatsPerRow * SeatsPerRow;
    for (int i = index; i >= rowStart; --i) {
        KXSeat& seat = m_seats[i];
        // Seats already occupied keep their data; only blank ones are filled, and only those are
        // announced.
        if (!seat.isBlank)
            continue;
        seat.isBlank = false;
        seat.sex = 1;
        announceRow(i);
    }
}

void KXSeatsModel::clear()
{
    // Without rows the last row would be -1, which is no valid range for beginRemoveRows.
    if (m_seats.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, m_seats.size() - 1);
    m_seats.clear();
    endRemoveRows();
}

void KXSeatsModel::fromJson(const QJsonObject& object)
{
    // insertSeats appends, so the old rows have to go first or they would stay in front of the new
    // ones.
    clear();
    setLecternPos(static_cast<KXLecternPosition>(object.value(QStringLiteral("lecternPosition")).toInt()));
    const QJsonArray elements = object.value(QStringLiteral("seats")).toArray();
    QVector<KXSeat> seats;
    seats.reserve(elements.size());
    for (const QJsonValue& element : elements)
        seats.append(seatFromJson(element.toObject()));
    // All seats are parsed before this call, so views see one insertion and not one for each seat.
    insertSeats(seats);
}

QJsonObject KXSeatsModel::toJson() const
{
    QJsonArray seats;
    int number = 0;
    for (const KXSeat& seat : m_seats) {
        QJsonObject object { { QStringLiteral("isBlank"), seat.isBlank },
            { QStringLiteral("name"), seat.name }, { QStringLiteral("sex"), seat.sex },
            { QStringLiteral("level"), seat.level }, { QStringLiteral("actionCount"), seat.actionCount } };
        // Occupied seats are numbered afresh from 1 in vector order, and blank ones get no number.
        // Occupied, blank, occupied is written as 1, none, 2. The numbers held in the model are
        // neither used nor changed, so they match the written ones only after the document is read
        // back.
        if (!seat.isBlank)
            object.insert(QStringLiteral("number"), ++number);
        seats.append(object);
    }
    return QJsonObject { { QStringLiteral("lecternPosition"), static_cast<int>(m_lecternPos) },
        { QStringLiteral("seats"), seats } };
}

void KXSeatsModel::resetToDefault()
{
    clear();
    setLecternPos(LecternCenter);
    // The vector is filled with default-constructed seats, so each one is blank and has number 0.
    insertSeats(QVector<KXSeat>(DefaultSeatCount));
}

void KXSeatsModel::load(const QString& fileName)
{
    // Cleared before reading, so when the read fails the chart is left empty, with the lectern
    // position it had before.
    clear();
    QJsonDocument document;
    if (KxTemplateFileReader::read(fileName, KxTemplateFileReader::Shape::Object,
            QStringLiteral("KXSeatsModel::load"), QStringLiteral("座次文件不存在"), document))
        fromJson(document.object());
}

void KXSeatsModel::removeActionOnSeat(int studentNumber)
{
    editSeat(getIndexByNumber(studentNumber), [](KXSeat& seat) { --seat.actionCount; });
}

QString KXSeatsModel::studentNameByNumber(int number) const
{
    return seatByNumber(number).name;
}

// Gives a copy, so changing the result does not touch the chart. An unknown number gives a default
// seat, which is why studentNameByNumber answers with an empty name.
KXSeat KXSeatsModel::seatByNumber(int number) const
{
    const int index = getIndexByNumber(number);
    return index < 0 ? KXSeat() : m_seats.at(index);
}

void KXSeatsModel::setLecternPos(KXLecternPosition lecternPos)
{
    if (m_lecternPos == lecternPos)
        return;
    m_lecternPos = lecternPos;
    emit lecternPosChanged(m_lecternPos);
}

// Applies edit to one seat in place and announces its row, even when the edit leaves the value as
// it was. An index outside the chart is ignored, so callers can pass the result of
// getIndexByNumber unchecked.
template <class Edit> void KXSeatsModel::editSeat(int seatIndex, Edit edit)
{
    if (seatIndex < 0 || seatIndex >= m_seats.size())
        return;
    edit(m_seats[seatIndex]);
    announceRow(seatIndex);
}

void KXSeatsModel::announceRow(int row)
{
    const QModelIndex changed = index(row, 0);
    emit dataChanged(changed, changed, kAllRoles);
}

void KXSeatsModel::insertSeats(const QVector<KXSeat>& seats)
{
    if (seats.isEmpty())
        return;
    // Both row numbers are inclusive: with 10 seats held and 5 added, the new rows are 10 to 14.
    // An empty vector would put the last row before the first, hence the early return above.
    beginInsertRows(QModelIndex(), m_seats.size(), m_seats.size() + seats.size() - 1);
    m_seats += seats;
    endInsertRows();
}
