#pragma once

#include "account/kxgroupuiitem.h"

#include "account/kxcollatorsort.h"

#include <QAbstractListModel>
#include <QJsonValue>
#include <QList>

// The groups of one organisation, in list order.
class KxGroupList : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { GroupItemRole = Qt::UserRole + 1 };

    explicit KxGroupList(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void Append(const KxGroupUiItemPtr& group);
    // The last group with that guid; null when none.
    KxGroupUiItemPtr FindGroupItem(const QUuid& guid) const;
    const QList<KxGroupUiItemPtr>& items() const { return m_items; }

    // The member-list operation on the member list of every group, in order.
    void ToggleSelectedMembers(int accountId);
    void MarkSelectedMembers(int accountId);
    void ClearSelection();

    // The groups by name, then each group's members.
    void Sort();

    QJsonValue ToJson() const;
    // Only an array replaces the content (as a model reset); other values change nothing.
    void FromJson(const QJsonValue& value);

private:
    template <typename Model, typename T>
    friend void KxCollatorSort::sortModelRows(
        Model*, QList<T>&, const std::function<int(const T&, const T&)>&);

    QList<KxGroupUiItemPtr> m_items;
};
