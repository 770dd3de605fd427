#pragma once

#include "templates/kxindicatorgeneralitem.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QQmlEngine>
#include <QSharedPointer>

// A list model of indicator items with one role (257) that gives the item as QObject*. Items are
// held through shared pointers; an item the list releases is deleted later, never at once, so a
// delegate that still holds it during the removal never sees a dangling object.
class KxIndicatorItemListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int ItemRole = Qt::UserRole + 1;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    KxIndicatorItemListModel(const QByteArray& roleName, QObject* parent);

    // A new item owned by the program's side, never by the QML engine.
    template <class T> static QSharedPointer<T> makeItem()
    {
        auto* item = new T;
        QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
        return QSharedPointer<T>(item, &QObject::deleteLater);
    }

    // Appends one row, announced.
    void appendItem(const QSharedPointer<KxIndicatorGeneralItem>& item);
    // Removes the row at index, announced, and releases its item; false for an index outside the list.
    bool removeItemAt(int index);
    // Removes every row with one announcement, when there are any.
    void clearItems();
    KxIndicatorGeneralItem* itemAt(int index) const;
    const QList<QSharedPointer<KxIndicatorGeneralItem>>& items() const { return m_items; }

private:
    QByteArray m_roleName;
    QList<QSharedPointer<KxIndicatorGeneralItem>> m_items;
};
