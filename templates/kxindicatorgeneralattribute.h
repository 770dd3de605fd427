#pragma once

#include "templates/kxgeneralattribute.h"

#include <QJsonDocument>

// A stored template document: its attributes plus the default flag and the resource level, and the
// two operations through which callers read and write its content without knowing its kind.
class KxIndicatorGeneralAttribute : public KxGeneralAttribute {
    Q_OBJECT
    Q_PROPERTY(bool isDefault READ isDefault WRITE setIsDefault NOTIFY isDefaultChanged)
    Q_PROPERTY(int level READ level WRITE setLevel NOTIFY levelChanged)
    // What became of this copy beside the cloud's version (unsent work, a kept copy, deleted in
    // the cloud); empty when it is in step.
    Q_PROPERTY(QString cloudNote READ cloudNote WRITE setCloudNote NOTIFY cloudNoteChanged)
public:
    explicit KxIndicatorGeneralAttribute(QObject* parent = nullptr);

    // Registers the metatype "KxIndicatorGeneralAttribute*"; calling it again is harmless.
    static void registerTypes();

    // Replaces the content with the document's. The base keeps nothing and does nothing.
    virtual void FromJson(const QJsonDocument& document);
    // The content as a document; the base gives a null document.
    virtual QJsonDocument ToJson();

    bool isDefault() const { return m_isDefault; }
    int level() const { return m_level; }
    QString cloudNote() const { return m_cloudNote; }

public slots:
    void setIsDefault(bool isDefault);
    void setLevel(int level);
    void setCloudNote(const QString& note);

signals:
    void isDefaultChanged(bool isDefault);
    void levelChanged(int level);
    void cloudNoteChanged(const QString& note);

private:
    bool m_isDefault = false;
    int m_level = 3;
    QString m_cloudNote;
};
