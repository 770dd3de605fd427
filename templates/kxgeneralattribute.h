/*
 * Declares a QObject whose five values are open to QML as properties and to C++ through getters
 * and slots. Reads return the member directly; writes go through the slots, which signal a change
 * only when the value differs. Nothing is validated here, so a null id or an empty name is
 * accepted.
 */
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

// Identity and bookkeeping of a template: id, creator, name, creation and update times. Also used
// bare, as a placeholder carrying only an id and a name.
class KxGeneralAttribute : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUuid id READ id WRITE setId NOTIFY idChanged)
    Q_PROPERTY(QString creatorName READ creatorName WRITE setCreatorName NOTIFY creatorNameChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(
        QDateTime createDateTime READ createDateTime WRITE setCreateDateTime NOTIFY createDateTimeChanged)
    Q_PROPERTY(
        QDateTime updateDateTime READ updateDateTime WRITE setUpdateDateTime NOTIFY updateDateTimeChanged)
public:
    explicit KxGeneralAttribute(QObject* parent = nullptr);

    // Registers the metatype "KxGeneralAttribute*".
    static void registerTypes();

    // The getters return by value, so a caller's copy does not follow later changes; the signals
    // tell of those.
    QUuid id() const { return m_id; }
    QString creatorName() const { return m_creatorName; }
    QString name() const { return m_name; }
    QDateTime createDateTime() const { return m_createDateTime; }
    QDateTime updateDateTime() const { return m_updateDateTime; }

public slots:
    void setId(const QUuid& id);
    void setCreatorName(const QString& creatorName);
    void setName(const QString& name);
    void setCreateDateTime(const QDateTime& createDateTime);
    void setUpdateDateTime(const QDateTime& updateDateTime);

signals:
    void idChanged(QUuid id);
    void creatorNameChanged(QString creatorName);
    void nameChanged(QString name);
    void createDateTimeChanged(QDateTime createDateTime);
    void updateDateTimeChanged(QDateTime updateDateTime);

private:
    // Until set, the id is the null QUuid and both times are invalid QDateTime values.
    QUuid m_id;
    QString m_creatorName;
    QString m_name;
    QDateTime m_createDateTime;
    QDateTime m_updateDateTime;
};
