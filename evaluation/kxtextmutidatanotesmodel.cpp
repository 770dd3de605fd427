/*
 * Holds a list of shared note items, shows them to QML as objects, and tells one listener whenever
 * the list or a note in it changes. Notes enter through append, or in bulk through SetNotes, and
 * both connect the items' change signals to changed. Edits that swap a note's record without
 * signals end in SetNotes, which takes all rows out and puts them back so that views read the new
 * values. For storage, values copies the items into plain structs that the static toJson turns
 * into an array, and FromJson builds the items again.
 */
#include "evaluation/kxtextmutidatanotesmodel.h"

#include "core/kxlogwriter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQmlEngine>
#include <QUuid>

KxTextMutidataNotesModel::KxTextMutidataNotesModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int KxTextMutidataNotesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_items.size();
}

QVariant KxTextMutidataNotesModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    if (row < 0 || row >= m_items.size() || role != TextItemRole)
        return {};
    // The row hands out the item itself, so QML binds to its properties and hears their signals; a
    // changed note needs no dataChanged from the model.
    return QVariant::fromValue<QObject*>(m_items.at(row).get());
}

QHash<int, QByteArray> KxTextMutidataNotesModel::roleNames() const
{
    return { { TextItemRole, "textItem" } };
}

void KxTextMutidataNotesModel::append(ItemPtr item)
{
    // The shared pointers own the parentless items; the QML engine must never collect one.
    QQmlEngine::setObjectOwnership(item.get(), QQmlEngine::CppOwnership);
    // Must come before the move below, which leaves `item` empty.
    watch(item);
    beginInsertRows(QModelIndex(), m_items.size(), m_items.size());
    m_items.append(std::move(item));
    endInsertRows();
    changed();
}

void KxTextMutidataNotesModel::watch(const ItemPtr& item)
{
    KxTextNoteUiItem* note = item.get();
    // SetNotes watches items again that are already connected. Without a unique connection each
    // republishing would add one more, and a single edit would then call changed several times.
    const auto connection = Qt::UniqueConnection;
    connect(note, &KxTextNoteUiItem::textColorChanged, this, &KxTextMutidataNotesModel::changed, connection);
    connect(
        note, &KxTextNoteUiItem::textContentChanged, this, &KxTextMutidataNotesModel::changed, connection);
    connect(note, &KxTextNoteUiItem::textSizeChanged, this, &KxTextMutidataNotesModel::changed, connection);
    connect(note, &KxTextNoteUiItem::textPointXChanged, this, &KxTextMutidataNotesModel::changed, connection);
    connect(note, &KxTextNoteUiItem::textPointYChanged, this, &KxTextMutidataNotesModel::changed, connection);
    connect(note, &KxTextNoteUiItem::textGuidChanged, this, &KxTextMutidataNotesModel::changed, connection);
    connect(note, &KxTextNoteUiItem::fixedTextPointYChanged, this, &KxTextMutidataNotesModel::changed,
        connection);
}

void KxTextMutidataNotesModel::changed()
{
    if (m_listener)
        m_listener->partChanged();
}

QString KxTextMutidataNotesModel::createTextGuid()
{
    // toString gives 38 characters: 32 hexadecimal digits, four dashes and two braces. Only the
    // digits stay.
    QString guid = QUuid::createUuid().toString();
    guid.remove(QLatin1Char('-')).remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    auto note = std::make_shared<KxTextNote>();
    note->textGuid = guid;
    // The note joins the list with its id alone; its position stays 0, 0 until changeTextPoint or
    // QML moves it, and addTextNote later finds it by the returned id.
    append(std::make_shared<KxTextNoteUiItem>(note));
    return guid;
}

void KxTextMutidataNotesModel::addTextNote(QString content, QString color, int size, QString guid)
{
    for (const ItemPtr& item : qAsConst(m_items)) {
        if (item->textGuid() != guid)
            continue;
        logLine("KxTextMutidataNotesModel::addTextNote", QStringLiteral("增加文本了"));
        // A fresh record for each match rather than the setters, so no signal is sent per property
        // and the listener hears once, from SetNotes. The position is copied over because the new
        // record starts at 0, 0; the fixed vertical base lives in the item and survives the swap.
        auto note = std::make_shared<KxTextNote>();
        note->textColor = color;
        note->textContent = content;
        note->textSize = size;
        note->textGuid = guid;
        note->textPointX = item->textPointX();
        note->textPointY = item->textPointY();
        item->SetNote(note);
    }
    // Views rebuild their delegates only from a new set of rows.
    SetNotes(m_items);
}

// Stores the vertical base that changeAllTextPoint later adds its offset to. With y 50 and
// changed_y 20 the base becomes 70; changeAllTextPoint(-20) then gives 50 again, and
// changeAllTextPoint(-35) gives 35.
void KxTextMutidataNotesModel::changeTextPoint(QString text_guid, double x, double y, double changed_y)
{
    for (const ItemPtr& item : qAsConst(m_items)) {
        if (item->textGuid() != text_guid)
            continue;
        item->setFixedTextPointY(y + changed_y);
        item->setTextPointX(x);
        item->setTextPointY(y);
    }
}

void KxTextMutidataNotesModel::changeAllTextPoint(double y)
{
    // Counts from the fixed base and not from the current position, so repeated calls do not add
    // up: the last offset alone decides.
    for (const ItemPtr& item : qAsConst(m_items))
        item->setTextPointY(item->fixedTextPointY() + y);
}

void KxTextMutidataNotesModel::deleteTextNote(QString text_guid)
{
    static const char* tag = "KxTextMutidataNotesModel::deleteTextNote";
    logLine(tag, QStringLiteral("点击文本删除按钮了"));
    int found = -1;
    // The scan runs on after a match, so with the same id in rows 1 and 4 it is row 4 that goes.
    // Removing after the loop keeps the row numbers valid during the scan.
    for (int row = 0; row < m_items.size(); ++row) {
        if (m_items.at(row)->textGuid() == text_guid) {
            logLine(tag, QStringLiteral("删除文本了"));
            found = row;
        }
    }
    if (found >= 0) {
        beginRemoveRows(QModelIndex(), found, found);
        m_items.removeAt(found);
        endRemoveRows();
    }
    // SetNotes tells of the change.
    SetNotes(m_items);
}

void KxTextMutidataNotesModel::SetNotes(const QVector<ItemPtr>& items)
{
    // `items` may be our own list: keep the items alive while the rows go.
    const QVector<ItemPtr> next = items;
    if (!m_items.isEmpty()) {
        beginRemoveRows(QModelIndex(), 0, m_items.size() - 1);
        m_items.clear();
        endRemoveRows();
    }
    if (!next.isEmpty()) {
        for (const ItemPtr& item : next)
            watch(item);
        beginInsertRows(QModelIndex(), 0, next.size() - 1);
        m_items = next;
        endInsertRows();
    }
    // Also for the same items: addTextNote replaced what they show without a signal.
    changed();
}

void KxTextMutidataNotesModel::Clear()
{
    if (m_items.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, m_items.size() - 1);
    m_items.clear();
    endRemoveRows();
    changed();
}

QJsonValue KxTextMutidataNotesModel::ToJson() const
{
    return toJson(values());
}

// Copies everything out of the items, so the result no longer depends on them and toJson can work
// from it without touching a QObject.
QVector<KxTextNoteValues> KxTextMutidataNotesModel::values() const
{
    QVector<KxTextNoteValues> values;
    values.reserve(m_items.size());
    for (const ItemPtr& item : m_items) {
        KxTextNoteValues value;
        value.note.textColor = item->textColor();
        value.note.textContent = item->textContent();
        value.note.textGuid = item->textGuid();
        value.note.textSize = item->textSize();
        value.note.textPointX = item->textPointX();
        value.note.textPointY = item->textPointY();
        value.fixedTextPointY = item->fixedTextPointY();
        values.append(value);
    }
    return values;
}

QJsonValue KxTextMutidataNotesModel::toJson(const QVector<KxTextNoteValues>& values)
{
    QJsonArray array;
    for (const KxTextNoteValues& value : values) {
        array.append(QJsonObject { { QStringLiteral("textColor"), value.note.textColor },
            { QStringLiteral("textContent"), value.note.textContent },
            { QStringLiteral("textPointX"), value.note.textPointX },
            { QStringLiteral("fixedTextPointY"), value.fixedTextPointY },
            { QStringLiteral("textPointY"), value.note.textPointY },
            { QStringLiteral("textSize"), value.note.textSize },
            { QStringLiteral("textGuid"), value.note.textGuid } });
    }
    return array;
}

void KxTextMutidataNotesModel::FromJson(const QJsonValue& value)
{
    // Anything but an array leaves the present notes as they are, while an empty array clears
    // them.
    if (!value.isArray())
        return;
    Clear();
    for (const QJsonValue& element : value.toArray()) {
        const QJsonObject object = element.toObject();
        auto note = std::make_shared<KxTextNote>();
        note->textColor = object.value(QStringLiteral("textColor")).toString();
        note->textContent = object.value(QStringLiteral("textContent")).toString();
        note->textPointX = object.value(QStringLiteral("textPointX")).toDouble();
        note->textPointY = object.value(QStringLiteral("textPointY")).toDouble();
        note->textSize = object.value(QStringLiteral("textSize")).toInt();
        note->textGuid = object.value(QStringLiteral("textGuid")).toString();
        auto item = std::make_shared<KxTextNoteUiItem>(note);
        // Set before append connects the item, so restoring the base is not reported as a change;
        // append itself reports once for each note.
        item->setFixedTextPointY(object.value(QStringLiteral("fixedTextPointY")).toDouble());
        append(item);
    }
}
