#pragma once

#include "templates/kxindicatorgeneralattribute.h"
#include "templates/kxownershipregistry.h"

#include <QJsonObject>
#include <QList>

// An activity indicator set: the kinds of classroom activity an observer can mark, as a list of
// first-level items (KxFirstLevelActivityIndicatorItem), each with an optional suit of second-level
// items. The set owns its first-level items; they go with deleteLater when the set is cleared,
// destroyed, or when they leave the list. Its document is a JSON array of first-level item objects.
class KxActivityIndicator : public KxIndicatorGeneralAttribute, public KxItemHolder {
    Q_OBJECT
    Q_PROPERTY(QList<QObject*> firstClassIndicatorSuit READ firstClassIndicatorSuit WRITE
            setFirstClassIndicatorSuit NOTIFY firstClassIndicatorSuitChanged)
public:
    explicit KxActivityIndicator(QObject* parent = nullptr);
    ~KxActivityIndicator() override;

    // Replaces the content: every held item goes, one item per array element is made (an element
    // that is not an object reads as an empty one), and the list change is announced once. A
    // document that is not an array leaves the set empty.
    void FromJson(const QJsonDocument& document) override;
    QJsonDocument ToJson() override;
    // Reads the set from a file holding its document. A missing or unreadable file, broken JSON or a
    // document that is not an array is logged and leaves the set as it was.
    virtual void LoadFromFile(const QString& path);

    // Schedules every held item for deletion and empties the list, announcing nothing.
    void Clear();

    QList<QObject*> firstClassIndicatorSuit() const { return m_items; }

    // Appends a new first-level item (empty name, not marked, type -1, no suit).
    Q_INVOKABLE void add();
    // Takes the item at index out of the list and deletes it later; an index outside the list does nothing.
    Q_INVOKABLE void remove(int index);

public slots:
    // Holds the KxFirstLevelActivityIndicatorItem objects of the list, each once, taking them over
    // from any set that held them; other objects are left out. Items that leave the list are
    // deleted later.
    void setFirstClassIndicatorSuit(const QList<QObject*>& firstClassIndicatorSuit);

signals:
    void firstClassIndicatorSuitChanged(QList<QObject*> firstClassIndicatorSuit);

protected:
    void surrender(QObject* item) override;

private:
    // One reading step of FromJson: a new item reads the object and is appended, unannounced.
    Q_INVOKABLE void Add(const QJsonObject& first_level_indicator_item);

    QList<QObject*> m_items;
};
