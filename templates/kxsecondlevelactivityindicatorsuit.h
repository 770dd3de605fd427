#pragma once

#include "templates/kxownershipregistry.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

// A named suit of second-level activities under one first-level activity. It owns its items: an
// item dropped from the list by the setter is deleted later, and the destructor deletes the rest.
// Document form: {"name": string, "indicators": [{"name": string}, ...]}.
class KxSecondLevelActivityIndicatorSuit : public QObject, public KxItemHolder {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QList<QObject*> secondLevelIndicatorSuit READ secondLevelIndicatorSuit WRITE
            setSecondLevelIndicatorSuit NOTIFY secondLevelIndicatorSuitChanged)
public:
    explicit KxSecondLevelActivityIndicatorSuit(QObject* parent = nullptr);
    ~KxSecondLevelActivityIndicatorSuit() override;

    // Appends one item per element of "indicators"; the suits read this way are always new.
    void FromJson(const QJsonObject& object);
    QJsonObject ToJson() const;

    QString name() const { return m_name; }
    QList<QObject*> secondLevelIndicatorSuit() const { return m_items; }

public slots:
    void setName(const QString& name);
    // Holds the KxSecondLevelActivityIndicatorItem objects of the list, each once, and takes them
    // over from any suit that held them; other objects are left out.
    void setSecondLevelIndicatorSuit(const QList<QObject*>& secondLevelIndicatorSuit);

signals:
    void nameChanged(QString name);
    void secondLevelIndicatorSuitChanged(QList<QObject*> secondLevelIndicatorSuit);

protected:
    void surrender(QObject* item) override;

private:
    QString m_name;
    QList<QObject*> m_items;
};
