// The account details file is Qt's binary JSON, which Qt 5.15 keeps only as a deprecated API.
#undef QT_DISABLE_DEPRECATED_BEFORE
#define QT_DISABLE_DEPRECATED_BEFORE 0x050E00

#include "account/kxaccountdetails.h"

#include "account/kxmemberlist.h"
#include "account/kxorganizelist.h"
#include "account/kxstorechange.h"
#include "core/kxdirhelper.h"
#include "core/kxsavefile.h"

#include <QFile>
#include <QJsonDocument>
#include <QQmlEngine>

namespace {
// ToJson writes with this and FromJson reads with it, so a change here makes birthdays in existing
// files parse as invalid dates. It carries no zone; both sides take the text as local time.
const QString kBirthdayFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

} // namespace

KxAccountDetails::KxAccountDetails(QObject* parent)
    : QObject(parent)
    , m_organizeList(new KxOrganizeList(this))
    , m_selectedMemberList(new KxMemberList(this))
    , m_searchOrganizeList(new KxOrganizeList(this))
{
    QQmlEngine::setObjectOwnership(m_organizeList, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(m_selectedMemberList, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(m_searchOrganizeList, QQmlEngine::CppOwnership);
}

KxAccountDetails* KxAccountDetails::instance()
{
    static KxAccountDetails details;
    return &details;
}

QString KxAccountDetails::filePath()
{
    return KxDirHelper::confDir() + QStringLiteral("accountDetails.dat");
}

void KxAccountDetails::setAccount(const QString& v)
{
    kxStoreChange(this, m_account, v, &KxAccountDetails::accountChanged);
}
void KxAccountDetails::setPassword(const QString& v)
{
    kxStoreChange(this, m_password, v, &KxAccountDetails::passwordChanged);
}
// The folder helper gets the id on every call, the signal goes out only for a different one:
// loading id 0 into a fresh object emits nothing but still sets the helper to 0.
void KxAccountDetails::setAccountId(int v)
{
    // Before the signal, so that its slots build the new account's folders.
    KxDirHelper::setAccountId(v);
    kxStoreChange(this, m_accountId, v, &KxAccountDetails::accountIdChanged);
}
void KxAccountDetails::setRealName(const QString& v)
{
    kxStoreChange(this, m_realName, v, &KxAccountDetails::realNameChanged);
}
void KxAccountDetails::setSex(const QString& v)
{
    kxStoreChange(this, m_sex, v, &KxAccountDetails::sexChanged);
}
void KxAccountDetails::setBirthday(const QDateTime& v)
{
    kxStoreChange(this, m_birthday, v, &KxAccountDetails::birthdayChanged);
}
void KxAccountDetails::setIsPrivate(bool v)
{
    kxStoreChange(this, m_isPrivate, v, &KxAccountDetails::isPrivateChanged);
}
void KxAccountDetails::setEmail(const QString& v)
{
    kxStoreChange(this, m_email, v, &KxAccountDetails::emailChanged);
}
void KxAccountDetails::setSubject(const QString& v)
{
    kxStoreChange(this, m_subject, v, &KxAccountDetails::subjectChanged);
}
void KxAccountDetails::setAbout(const QString& v)
{
    kxStoreChange(this, m_about, v, &KxAccountDetails::aboutChanged);
}

void KxAccountDetails::setIsMobilePhoneBinding(bool v)
{
    kxStoreChange(this, m_isMobilePhoneBinding, v, &KxAccountDetails::isMobilePhoneBindingChanged);
}

void KxAccountDetails::setMobilePhoneNumber(const QString& v)
{
    kxStoreChange(this, m_mobilePhoneNumber, v, &KxAccountDetails::mobilePhoneNumberChanged);
}

// ToJson leaves the portrait address out, so a restart begins with an empty one until it is set
// again.
void KxAccountDetails::setPortraitUrl(const QUrl& v)
{
    kxStoreChange(this, m_portraitUrl, v, &KxAccountDetails::portraitUrlChanged);
}
void KxAccountDetails::setSkipLogin(bool v)
{
    kxStoreChange(this, m_skipLogin, v, &KxAccountDetails::skipLoginChanged);
}

void KxAccountDetails::setCurrentOrganizeGuid(const QUuid& v)
{
    kxStoreChange(this, m_currentOrganizeGuid, v, &KxAccountDetails::currentOrganizeGuidChanged);
}

// Clearing the flag leaves m_password in memory; the password leaves the file only with the next
// Save, when ToJson writes it as empty.
void KxAccountDetails::setRememberAccountDetails(bool v)
{
    kxStoreChange(this, m_rememberAccountDetails, v, &KxAccountDetails::rememberAccountDetailsChanged);
}

void KxAccountDetails::setStage(const QString& v)
{
    kxStoreChange(this, m_stage, v, &KxAccountDetails::stageChanged);
}
void KxAccountDetails::setSeniorityAge(int v)
{
    kxStoreChange(this, m_seniorityAge, v, &KxAccountDetails::seniorityAgeChanged);
}
void KxAccountDetails::setTitle(const QString& v)
{
    kxStoreChange(this, m_title, v, &KxAccountDetails::titleChanged);
}

QJsonObject KxAccountDetails::ToJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("account"), m_account);
    // A user who chose not to be remembered keeps no password on disk.
    object.insert(QStringLiteral("protectedPassword"),
        m_rememberAccountDetails ? m_protector.protect(m_password) : QString());
    // Sealed whatever the remember flag says, since a pending sign-out must outlive a forgotten
    // password. Latin-1 maps each byte to one character and back, so the authorisation returns
    // unchanged.
    object.insert(QStringLiteral("protectedPendingLogout"),
        m_pendingLogout.isEmpty() ? QString() : m_protector.protect(QString::fromLatin1(m_pendingLogout)));
    object.insert(QStringLiteral("accountId"), m_accountId);
    object.insert(QStringLiteral("realName"), m_realName);
    object.insert(QStringLiteral("sex"), m_sex);
    // At UTC+8, 2000-05-01 16:00 UTC is written as "2000-05-02 00:00:00.000" and read back as the
    // same moment if the zone is unchanged. An invalid birthday becomes an empty text, which
    // parses as invalid again.
    object.insert(QStringLiteral("birthday_"),
        m_birthday.isValid() ? m_birthday.toLocalTime().toString(kBirthdayFormat) : QString());
    object.insert(QStringLiteral("isPrivate"), m_isPrivate);
    object.insert(QStringLiteral("email"), m_email);
    object.insert(QStringLiteral("subject"), m_subject);
    object.insert(QStringLiteral("about"), m_about);
    object.insert(QStringLiteral("isMobilePhoneBinding"), m_isMobilePhoneBinding);
    object.insert(QStringLiteral("mobilePhoneNumber"), m_mobilePhoneNumber);
    object.insert(QStringLiteral("skipLogin"), m_skipLogin);
    object.insert(QStringLiteral("rememberAccountDetails"), m_rememberAccountDetails);
    object.insert(QStringLiteral("stage"), m_stage);
    object.insert(QStringLiteral("seniorityAge"), m_seniorityAge);
    object.insert(QStringLiteral("title"), m_title);
    object.insert(QStringLiteral("currentOrganizeGuid"), m_currentOrganizeGuid.toString());
    object.insert(QStringLiteral("organizeInfo"), m_organizeList->ToJson());
    return object;
}

void KxAccountDetails::FromJson(const QJsonObject& object)
{
    auto text = [&object](const char* key) { return object.value(QLatin1String(key)).toString(); };
    auto flag = [&object](const char* key) { return object.value(QLatin1String(key)).toBool(); };
    // toInt takes whole numbers only: 3 gives 3, while 3.5 or the text "3" gives 0.
    auto number = [&object](const char* key) { return object.value(QLatin1String(key)).toInt(); };

    // Each setter signals at once, so slots run on a half-filled object: at accountChanged the
    // password is still the former one.
    setAccount(text("account"));
    const QString sealed = text("protectedPassword");
    setPassword(sealed.isEmpty() ? text("password") : m_protector.unprotect(sealed));
    const QString sealedLogout = text("protectedPendingLogout");
    setPendingLogout(sealedLogout.isEmpty() ? QByteArray() : m_protector.unprotect(sealedLogout).toLatin1());
    setTitle(text("title"));
    setStage(text("stage"));
    setSeniorityAge(number("seniorityAge"));
    // Slots of the signals above still ran with the former account's folders; from here on the
    // folder helper has the loaded id.
    setAccountId(number("accountId"));
    setRealName(text("realName"));
    setSex(text("sex"));
    setBirthday(QDateTime::fromString(text("birthday_"), kBirthdayFormat));
    setIsPrivate(flag("isPrivate"));
    setEmail(text("email"));
    setSubject(text("subject"));
    setAbout(text("about"));
    setIsMobilePhoneBinding(flag("isMobilePhoneBinding"));
    setMobilePhoneNumber(text("mobilePhoneNumber"));
    setSkipLogin(flag("skipLogin"));
    // Until this line m_rememberAccountDetails holds the former value, false in a fresh object: a
    // slot that called Save earlier would write the file without its password.
    setRememberAccountDetails(flag("rememberAccountDetails"));
    setCurrentOrganizeGuid(QUuid(text("currentOrganizeGuid")));
    m_organizeList->FromJson(object.value(QStringLiteral("organizeInfo")));
}

bool KxAccountDetails::Save() const
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const QByteArray bytes = QJsonDocument(ToJson()).toBinaryData();
    QT_WARNING_POP
    return KxSaveFile::save(filePath(), bytes, KxDirHelper::privateFilePermissions());
}

QJsonObject KxAccountDetails::ReadSavedFile(bool* opened)
{
    QFile file(filePath());
    const bool isOpen = file.open(QIODevice::ReadOnly);
    if (opened)
        *opened = isOpen;
    if (!isOpen)
        return {};
    // Validate checks the bytes before use; damaged or empty content gives a null document, whose
    // object() is empty. The caller then sees opened true with an empty object.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return QJsonDocument::fromBinaryData(file.readAll(), QJsonDocument::Validate).object();
    QT_WARNING_POP
}

// A file that opens but holds no valid JSON still returns true, and the empty object resets the
// properties FromJson sets to "", 0 and false, though the organisation list stays. So a caller has
// to check the content, as KxAccountManagerModel::Initialize does for account and password.
bool KxAccountDetails::Load()
{
    bool opened = false;
    const QJsonObject object = ReadSavedFile(&opened);
    if (opened)
        FromJson(object);
    return opened;
}
