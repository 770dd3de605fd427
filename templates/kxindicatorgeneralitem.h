#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

// The base of every item inside an indicator document: a name, and the reading and writing of the
// item as one JSON object.
class KxIndicatorGeneralItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
public:
    explicit KxIndicatorGeneralItem(QObject* parent = nullptr);

    // Reads the item from one object; the base does nothing.
    virtual void FromJson(const QJsonObject& object);
    // The item as one object; the base writes {"name": name}.
    virtual QJsonObject ToJson();

    QString name() const { return m_name; }

public slots:
    void setName(const QString& name);

signals:
    void nameChanged(QString name);

private:
    QString m_name;
};
