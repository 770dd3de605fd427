/*
 * Wraps one shared member record as an object with change signals and converts that record to and
 * from JSON. Setters write straight into the record, so other holders of the same record see the
 * new value, while only the item whose setter ran emits a signal. The selection flag lives in the
 * item and stays out of the record and the JSON.
 */
#include "account/kxmemberuiitem.h"

#include "account/kxlessonlabels.h"
#include "account/kxstorechange.h"

// Starts with a record of its own, so getters and setters can dereference m_record before
// SetRecord is called.
KxMemberUiItem::KxMemberUiItem()
    : m_record(QSharedPointer<KxMemberRecord>::create())
{
}

void KxMemberUiItem::SetRecord(const QSharedPointer<KxMemberRecord>& record)
{
    // A null argument becomes a fresh default record with id -1, which keeps m_record non-null.
    // The swap emits no change signal and leaves the selection flag alone.
    m_record = record ? record : QSharedPointer<KxMemberRecord>::create();
}

QString KxMemberUiItem::subjectCode() const
{
    return subjectCodeToLabel(m_record->subject);
}

void KxMemberUiItem::setIsSelected(bool is_selected)
{
    kxStoreChange(this, m_isSelected, is_selected, &KxMemberUiItem::isSelectedChanged);
}

void KxMemberUiItem::setAccountName(const QString& v)
{
    kxStoreChange(this, m_record->account, v, &KxMemberUiItem::accountNameChanged);
}
void KxMemberUiItem::setUserName(const QString& v)
{
    kxStoreChange(this, m_record->name, v, &KxMemberUiItem::userNameChanged);
}

void KxMemberUiItem::setAccountId(int account_id)
{
    m_record->id = account_id;
    emit accountIdChanged(account_id);
}

void KxMemberUiItem::setPostionName(const QString& v)
{
    kxStoreChange(this, m_record->postion, v, &KxMemberUiItem::postionNameChanged);
}
void KxMemberUiItem::setBirthday(const QDateTime& v)
{
    kxStoreChange(this, m_record->birthday, v, &KxMemberUiItem::birthdayChanged);
}

void KxMemberUiItem::setMobilePhoneNumber(const QString& v)
{
    kxStoreChange(this, m_record->mobilePhoneNumber, v, &KxMemberUiItem::mobilePhoneNumberChanged);
}

void KxMemberUiItem::setEmail(const QString& v)
{
    kxStoreChange(this, m_record->email, v, &KxMemberUiItem::emailChanged);
}
void KxMemberUiItem::setAbout(const QString& v)
{
    kxStoreChange(this, m_record->about, v, &KxMemberUiItem::aboutChanged);
}
void KxMemberUiItem::setSubjectCode(const QString& v)
{
    kxStoreChange(this, m_record->subject, v, &KxMemberUiItem::subjectCodeChanged);
}

void KxMemberUiItem::setBelongOrganizeName(const QString& v)
{
    kxStoreChange(this, m_record->organizeName, v, &KxMemberUiItem::belongOrganizeNameChanged);
}

QJsonObject KxMemberUiItem::ToJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), m_record->id);
    object.insert(QStringLiteral("account"), m_record->account);
    object.insert(QStringLiteral("name"), m_record->name);
    object.insert(QStringLiteral("postion"), m_record->postion);
    // An invalid date is written as an empty string, which RecordFromJson parses back to an
    // invalid date. The ISO format used here carries whole seconds, so milliseconds do not survive
    // the round trip.
    object.insert(QStringLiteral("birthday"),
        m_record->birthday.isValid() ? m_record->birthday.toString(Qt::ISODate) : QString());
    object.insert(QStringLiteral("mobilePhoneNumber"), m_record->mobilePhoneNumber);
    // Writes the stored code, not the label that subjectCode() returns, so that reading the JSON
    // back restores the code.
    object.insert(QStringLiteral("subject"), m_record->subject);
    object.insert(QStringLiteral("email"), m_record->email);
    object.insert(QStringLiteral("about"), m_record->about);
    object.insert(QStringLiteral("organizeName"), m_record->organizeName);
    return object;
}

QSharedPointer<KxMemberRecord> KxMemberUiItem::RecordFromJson(const QJsonObject& object)
{
    auto record = QSharedPointer<KxMemberRecord>::create();
    const QJsonValue id = object.value(QStringLiteral("id"));
    // A missing or non-numeric id gives 0, not the record's default of -1: both {} and {"id":
    // "12"} yield 0, while {"id": 12} yields 12.
    record->id = id.isDouble() ? id.toInt() : 0;
    record->account = object.value(QStringLiteral("account")).toString();
    record->name = object.value(QStringLiteral("name")).toString();
    record->postion = object.value(QStringLiteral("postion")).toString();
    record->birthday
        = QDateTime::fromString(object.value(QStringLiteral("birthday")).toString(), Qt::ISODate);
    record->mobilePhoneNumber = object.value(QStringLiteral("mobilePhoneNumber")).toString();
    record->subject = object.value(QStringLiteral("subject")).toString();
    record->email = object.value(QStringLiteral("email")).toString();
    record->about = object.value(QStringLiteral("about")).toString();
    record->organizeName = object.value(QStringLiteral("organizeName")).toString();
    return record;
}
