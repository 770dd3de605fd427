#pragma once

#include "account/kxmemberuiitem.h"

#include "account/kxcollatorsort.h"

#include <QAbstractListModel>
#include <QJsonValue>
#include <QList>
#include <QVector>

// The members of an organisation, a group or the interface's pick, in list order. Each account id
// is listed at most once (Add skips a known id); selection works by account id.
class KxMemberList : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int selectedCount READ selectedCount WRITE setSelectedCount NOTIFY selectedCountChanged)
public:
    enum Role { MemberItemRole = Qt::UserRole + 1, MemberItemPtrRole };

    explicit KxMemberList(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int selectedCount() const { return m_selectedCount; }
    void setSelectedCount(int selected_count);

    // member holds a "KxMemberUiItemPtr". Selected: added here; not selected: its account's row is
    // removed. selectedCount follows the row count. Any other value does nothing.
    Q_INVOKABLE void changeSelectedMember(const QVariant& member);
    // Removes the row of the member's account, if any; selectedCount follows the row count.
    Q_INVOKABLE void changeMember(const QVariant& member);

    void Add(const KxMemberUiItemPtr& member);
    void AddMembers(const QList<KxMemberUiItemPtr>& members);
    void RemoveAt(int row);
    void Clear();

    // The row of the last member with that account id; -1 when none.
    int IndexOfAccountId(int accountId) const;
    QList<KxMemberUiItemPtr> FindByAccountId(int accountId) const;
    QVector<int> GetAccountIds() const;
    const QList<KxMemberUiItemPtr>& items() const { return m_items; }

    // Selection of every member with that account id; each ends by announcing a change of all rows.
    void ToggleSelected(int accountId);
    void MarkSelected(int accountId);
    void ClearSelection();

    // By user name, then account name, in the collator order of Chinese (China).
    void Sort();

    QJsonValue ToJson() const;
    // Only an array replaces the content (as a model reset); other values change nothing.
    void FromJson(const QJsonValue& value);

signals:
    void selectedCountChanged(int selected_count);

private:
    template <typename Model, typename T>
    friend void KxCollatorSort::sortModelRows(
        Model*, QList<T>&, const std::function<int(const T&, const T&)>&);

    void announceAllRowsChanged();

    int m_selectedCount = 0;
    QList<KxMemberUiItemPtr> m_items;
};
