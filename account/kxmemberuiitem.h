/*
 * Declares the QML-facing view of a member: a QObject that forwards its properties to a record
 * held by shared pointer and adds a selection flag of its own. Reads go directly to the record,
 * and writes go through the slots, which emit the signals bindings depend on. The shared pointer
 * alias and its metatype registration let an item travel inside a QVariant, the form in which the
 * member list's invokable methods receive it.
 */
#pragma once

#include "account/kxmemberrecord.h"

#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>

// A member as QML shows it: the record's fields as properties plus the selection flag. Every setter
// stores and announces only a changed value, except accountId, which announces every write.
class KxMemberUiItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSelected READ isSelected WRITE setIsSelected NOTIFY isSelectedChanged)
    Q_PROPERTY(QString accountName READ accountName WRITE setAccountName NOTIFY accountNameChanged)
    Q_PROPERTY(QString userName READ userName WRITE setUserName NOTIFY userNameChanged)
    Q_PROPERTY(int accountId READ accountId WRITE setAccountId NOTIFY accountIdChanged)
    Q_PROPERTY(QString postionName READ postionName WRITE setPostionName NOTIFY postionNameChanged)
    Q_PROPERTY(QDateTime birthday READ birthday WRITE setBirthday NOTIFY birthdayChanged)
    Q_PROPERTY(QString mobilePhoneNumber READ mobilePhoneNumber WRITE setMobilePhoneNumber NOTIFY
            mobilePhoneNumberChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString about READ about WRITE setAbout NOTIFY aboutChanged)
    // Reads as the subject's label; writing stores the text as the subject code.
    Q_PROPERTY(QString subjectCode READ subjectCode WRITE setSubjectCode NOTIFY subjectCodeChanged)
    Q_PROPERTY(QString belongOrganizeName READ belongOrganizeName WRITE setBelongOrganizeName NOTIFY
            belongOrganizeNameChanged)
public:
    // Takes no parent, so the item's lifetime rests with whoever creates it, usually through
    // KxMemberUiItemPtr.
    KxMemberUiItem();

    // Hands out the shared record itself, not a copy. A change made through this pointer shows in
    // the getters at once but emits no signal, so bindings are not told.
    QSharedPointer<KxMemberRecord> record() const { return m_record; }
    // Shares the given record instead of copying it; null is replaced by an empty record.
    void SetRecord(const QSharedPointer<KxMemberRecord>& record);

    bool isSelected() const { return m_isSelected; }
    QString accountName() const { return m_record->account; }
    QString userName() const { return m_record->name; }
    int accountId() const { return m_record->id; }
    QString postionName() const { return m_record->postion; }
    QDateTime birthday() const { return m_record->birthday; }
    QString mobilePhoneNumber() const { return m_record->mobilePhoneNumber; }
    QString email() const { return m_record->email; }
    QString about() const { return m_record->about; }
    // Converts on each read through subjectCodeToLabel; the raw code is reachable through
    // record()->subject.
    QString subjectCode() const;
    QString belongOrganizeName() const { return m_record->organizeName; }

    QJsonObject ToJson() const;
    // Static because it builds a separate record and touches no item; pass the result to SetRecord
    // to show it. Missing text fields become empty strings.
    static QSharedPointer<KxMemberRecord> RecordFromJson(const QJsonObject& object);

public slots:
    void setIsSelected(bool is_selected);
    void setAccountName(const QString& account_name);
    void setUserName(const QString& user_name);
    void setAccountId(int account_id);
    void setPostionName(const QString& postion_name);
    void setBirthday(const QDateTime& birthday);
    void setMobilePhoneNumber(const QString& mobile_phone_number);
    void setEmail(const QString& email);
    void setAbout(const QString& about);
    void setSubjectCode(const QString& subject_code);
    void setBelongOrganizeName(const QString& belong_organize_name);

signals:
    void isSelectedChanged(bool is_selected);
    void accountNameChanged(const QString& account_name);
    void userNameChanged(const QString& user_name);
    void accountIdChanged(int account_id);
    void postionNameChanged(const QString& postion_name);
    void birthdayChanged(const QDateTime& birthday);
    void mobilePhoneNumberChanged(const QString& mobile_phone_number);
    void emailChanged(const QString& email);
    void aboutChanged(const QString& about);
    void subjectCodeChanged(const QString& subject_code);
    void belongOrganizeNameChanged(const QString& belong_organize_name);

private:
    // Belongs to this item alone: two items sharing one record can differ in selection, and
    // SetRecord does not reset it.
    bool m_isSelected = false;
    // Never null: the constructor creates a record and SetRecord substitutes one for null. The
    // inline getters rely on this and do not check.
    QSharedPointer<KxMemberRecord> m_record;
};

using KxMemberUiItemPtr = QSharedPointer<KxMemberUiItem>;
// Needed for QVariant to hold the shared pointer as a type of its own.
Q_DECLARE_METATYPE(KxMemberUiItemPtr)
