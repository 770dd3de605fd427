#pragma once

#include "evaluation/kxtextnoteuiitem.h"
#include "evaluation/kxvaluelistener.h"

#include <QAbstractListModel>
#include <QJsonValue>
#include <QVector>

#include <memory>

// The text notes of one item of an evaluation (a mark, a courseware page, the overall evaluation
// or one of its first-level items). Rows are KxTextNoteUiItem objects under role 257 "textItem".
// A note is made empty by createTextGuid and filled by addTextNote.
class KxTextMutidataNotesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { TextItemRole = Qt::UserRole + 1 };
    using ItemPtr = std::shared_ptr<KxTextNoteUiItem>;

    explicit KxTextMutidataNotesModel(QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Appends an empty note and returns its new text id.
    Q_INVOKABLE QString createTextGuid();
    // Fills every note with that id (keeping its position) and republishes the whole list.
    Q_INVOKABLE void addTextNote(QString content, QString color, int size, QString guid);
    Q_INVOKABLE void changeTextPoint(QString text_guid, double x, double y, double changed_y);
    Q_INVOKABLE void changeAllTextPoint(double y);
    // Removes the last note with that id and republishes the remaining list.
    Q_INVOKABLE void deleteTextNote(QString text_guid);

    void SetNotes(const QVector<ItemPtr>& items);
    void Clear();
    QJsonValue ToJson() const;
    void FromJson(const QJsonValue& value);
    // The notes as plain values, and their JSON (what ToJson gives for the list).
    QVector<KxTextNoteValues> values() const;
    static QJsonValue toJson(const QVector<KxTextNoteValues>& values);

    // The notes in list order (read access for the report and the tests).
    QVector<ItemPtr> notes() const { return m_items; }

    // Told of every change of the notes, one that QML writes into a note item included (not
    // owned: the item that holds the list, or null).
    void setListener(KxValueListener* listener) { m_listener = listener; }

private:
    void append(ItemPtr item);
    // Hears the item's changes; an item that leaves the list may go on being heard, which only
    // tells of a change too many.
    void watch(const ItemPtr& item);
    void changed();

    KxValueListener* m_listener = nullptr;
    QVector<ItemPtr> m_items;
};
