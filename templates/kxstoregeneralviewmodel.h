#pragma once

#include "templates/kxindicatorgeneralattribute.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>

class KxGeneralAttribute;
class QJsonDocument;

// The list model under the template stores: the templates of one kind in the order they were
// appended, shown to QML under the role "storeItem" (257), with the template chosen for the lesson
// being edited (shiftyItem), an index kept for QML (shiftyIndex), the store's default template
// (defaultIndicator) and the reload flag that sign-in sets.
//
// Ownership: the store owns the templates it lists and the placeholders getStoreItem(id, name)
// makes; the QML engine never deletes them. A template that leaves the list (remove, Clear) is not
// freed there, because shiftyItem, defaultIndicator, a lesson being edited or QML may still refer
// to it: it is retired, and freed (deleteLater) by the next releaseRetired() unless it is still
// shiftyItem, defaultIndicator or held by the derived store (holdsItem). The stores call
// releaseRetired() at the end of every reload. GUI thread only.
class KxStoreGeneralViewModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int shiftyIndex READ shiftyIndex WRITE setShiftyIndex NOTIFY shiftyIndexChanged)
    Q_PROPERTY(QObject* shiftyItem READ shiftyItem WRITE setShiftyItem NOTIFY shiftyItemChanged)
    Q_PROPERTY(KxIndicatorGeneralAttribute* defaultIndicator READ defaultIndicator WRITE setDefaultIndicator
            NOTIFY defaultIndicatorChanged)
    // Whether shiftyItem is one of the listed templates (a listed id): a colleague's template that
    // a shared lesson chose (a stand-in) can be looked at and copied, not changed, deleted or made
    // default.
    Q_PROPERTY(bool shiftyListed READ shiftyListed NOTIFY shiftyListedChanged)
public:
    static constexpr int kStoreItemRole = Qt::UserRole + 1; // 257

    explicit KxStoreGeneralViewModel(QObject* parent = nullptr);
    // Frees every listed and retired template (deleteLater), then removes all rows.
    ~KxStoreGeneralViewModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int shiftyIndex() const { return m_shiftyIndex; }
    QObject* shiftyItem() const { return m_shiftyItem; }
    KxIndicatorGeneralAttribute* defaultIndicator() const { return m_defaultIndicator; }
    bool shiftyListed() const { return m_shiftyListed; }
    bool needReload() const { return m_needReload; }
    void setNeedReload(bool needReload) { m_needReload = needReload; }

    // The listed templates, in list order.
    const QList<KxIndicatorGeneralAttribute*>& items() const { return m_items; }

    // Appends a template the store takes over; a default one becomes shiftyItem and defaultIndicator.
    virtual void AddStoreItem(KxIndicatorGeneralAttribute* item);
    virtual void AppendStoreItem(KxIndicatorGeneralAttribute* item);
    virtual void ShiftTo(const QUuid& id, const QString& name);
    virtual void ShiftTo(const QUuid& id);
    // Chooses a template that this account's store does not hold (a colleague's, named by a
    // shared lesson): a stand-in with the id, the name and the content given (the lesson's own
    // copy of the document). Here a placeholder with the id and name only; the template stores
    // make one of their kind that carries the content.
    virtual void ShiftToStandIn(const QUuid& id, const QString& name, const QJsonDocument& content);

    Q_INVOKABLE virtual void add();
    Q_INVOKABLE virtual void remove();
    // The listed template with that id (the last match), or null.
    Q_INVOKABLE virtual KxGeneralAttribute* getStoreItem(QUuid uuid);
    // A new placeholder carrying only id and name, on every call; not listed, owned by the store.
    Q_INVOKABLE virtual KxGeneralAttribute* getStoreItem(QUuid uuid, QString name);
    // Takes the template's row out of the list (the template is retired, not freed).
    Q_INVOKABLE virtual void remove(KxIndicatorGeneralAttribute* item);
    // Flips the template's default flag; defaultIndicator follows it. Another template's flag is
    // left as it was.
    Q_INVOKABLE virtual void changeDefault(KxIndicatorGeneralAttribute* item);
    Q_INVOKABLE virtual void reloadFromDb();

    // Removes every row; the templates are retired, not freed.
    void Clear();
    // Frees the retired templates and placeholders nothing refers to any more.
    void releaseRetired();

public slots:
    void setShiftyIndex(int shiftyIndex);
    void setShiftyItem(QObject* shiftyItem);
    void setDefaultIndicator(KxIndicatorGeneralAttribute* defaultIndicator);

signals:
    void shiftyIndexChanged(int shiftyIndex);
    void shiftyItemChanged(QObject* shiftyItem);
    void shiftyListedChanged(bool shiftyListed);
    void defaultIndicatorChanged(KxIndicatorGeneralAttribute* defaultIndicator);

protected:
    // Whether the derived store still needs object (the template being created, a copy whose add
    // is under way); such objects survive releaseRetired.
    virtual bool holdsItem(const QObject* object) const;
    // Hands an object that is not listed to the store: it is freed by a later releaseRetired().
    void retire(QObject* object);
    // Forgets object where shiftyItem or defaultIndicator point at it (it is about to go).
    void forgetReferences(const QObject* object);

private:
    // Follows shiftyItem and the list.
    void updateShiftyListed();

    QList<KxIndicatorGeneralAttribute*> m_items;
    int m_shiftyIndex = -1;
    QPointer<QObject> m_shiftyItem;
    bool m_shiftyListed = false;
    bool m_needReload = false;
    QPointer<KxIndicatorGeneralAttribute> m_defaultIndicator;
    QHash<QObject*, QPointer<QObject>> m_retired; // keyed by address; the guard tells whether it lives
};
