#pragma once

#include "account/kxpasswordprotector.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

class KxMemberList;
class KxOrganizeList;

// The details of the signed-in account. One object in the program, reached through instance();
// every per-account folder, table and cloud call takes the account id from it. The account manager
// fills it at sign-in and keeps it in "accountDetails.dat" of the conf folder, so that a remembered
// account signs in at the next start. GUI thread only.
//
// Every setter stores the value and emits its change signal only when the value differs; none writes
// the file. The password is held in clear text in memory only: the file keeps it sealed
// (KxPasswordProtector) and only while rememberAccountDetails is set.
class KxAccountDetails : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString account READ account WRITE setAccount NOTIFY accountChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(int accountId READ accountId WRITE setAccountId NOTIFY accountIdChanged)
    Q_PROPERTY(QString realName READ realName WRITE setRealName NOTIFY realNameChanged)
    Q_PROPERTY(QString sex READ sex WRITE setSex NOTIFY sexChanged)
    Q_PROPERTY(QDateTime birthday READ birthday WRITE setBirthday NOTIFY birthdayChanged)
    Q_PROPERTY(bool isPrivate READ isPrivate WRITE setIsPrivate NOTIFY isPrivateChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString subject READ subject WRITE setSubject NOTIFY subjectChanged)
    Q_PROPERTY(QString about READ about WRITE setAbout NOTIFY aboutChanged)
    Q_PROPERTY(bool isMobilePhoneBinding READ isMobilePhoneBinding WRITE setIsMobilePhoneBinding NOTIFY
            isMobilePhoneBindingChanged)
    Q_PROPERTY(QString mobilePhoneNumber READ mobilePhoneNumber WRITE setMobilePhoneNumber NOTIFY
            mobilePhoneNumberChanged)
    Q_PROPERTY(QUrl portraitUrl READ portraitUrl WRITE setPortraitUrl NOTIFY portraitUrlChanged)
    Q_PROPERTY(KxOrganizeList* organize_list READ organizeList CONSTANT)
    Q_PROPERTY(KxMemberList* selectedMemberList READ selectedMemberList CONSTANT)
    Q_PROPERTY(KxOrganizeList* searchOrganizeList READ searchOrganizeList CONSTANT)
    Q_PROPERTY(bool skipLogin READ skipLogin WRITE setSkipLogin NOTIFY skipLoginChanged)
    Q_PROPERTY(QUuid currentOrganizeGuid READ currentOrganizeGuid WRITE setCurrentOrganizeGuid NOTIFY
            currentOrganizeGuidChanged)
    Q_PROPERTY(bool rememberAccountDetails READ rememberAccountDetails WRITE setRememberAccountDetails NOTIFY
            rememberAccountDetailsChanged)
    Q_PROPERTY(QString stage READ stage WRITE setStage NOTIFY stageChanged)
    Q_PROPERTY(int seniorityAge READ seniorityAge WRITE setSeniorityAge NOTIFY seniorityAgeChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
public:
    // The one object, made on first use; destroyed at program exit.
    static KxAccountDetails* instance();

    // The account details file: conf folder + "accountDetails.dat".
    static QString filePath();
    // The object saved in the file. opened tells whether the file could be read; a file that is not
    // valid binary JSON gives an empty object.
    static QJsonObject ReadSavedFile(bool* opened = nullptr);

    QString account() const { return m_account; }
    QString password() const { return m_password; }
    int accountId() const { return m_accountId; }
    QString realName() const { return m_realName; }
    QString sex() const { return m_sex; }
    QDateTime birthday() const { return m_birthday; }
    bool isPrivate() const { return m_isPrivate; }
    QString email() const { return m_email; }
    QString subject() const { return m_subject; }
    QString about() const { return m_about; }
    bool isMobilePhoneBinding() const { return m_isMobilePhoneBinding; }
    QString mobilePhoneNumber() const { return m_mobilePhoneNumber; }
    QUrl portraitUrl() const { return m_portraitUrl; }
    QUuid currentOrganizeGuid() const { return m_currentOrganizeGuid; }
    KxOrganizeList* organizeList() const { return m_organizeList; }
    KxMemberList* selectedMemberList() const { return m_selectedMemberList; }
    KxOrganizeList* searchOrganizeList() const { return m_searchOrganizeList; }
    bool skipLogin() const { return m_skipLogin; }
    bool rememberAccountDetails() const { return m_rememberAccountDetails; }
    QString stage() const { return m_stage; }
    int seniorityAge() const { return m_seniorityAge; }
    QString title() const { return m_title; }
    // The authorisation of a session that was signed out while the cloud could not be told; the
    // next sign-in ends it in the cloud. Sealed in the file as the password is, never given to QML.
    QByteArray pendingLogout() const { return m_pendingLogout; }
    void setPendingLogout(const QByteArray& authorization) { m_pendingLogout = authorization; }

    // The object of the account details file. The password goes under "protectedPassword", sealed,
    // and empty when rememberAccountDetails is false; never in clear text. The pending sign-out's
    // authorisation goes under "protectedPendingLogout", sealed too.
    QJsonObject ToJson() const;
    // Sets every stored property through its setter; missing or mistyped keys give the defaults.
    // "organizeInfo" replaces the organisation list only when it is an array. A clear "password" of
    // an older file is taken when there is no sealed one; the next Save seals it.
    void FromJson(const QJsonObject& object);
    // Writes the file (owner-only, replaced whole); false when it cannot be written.
    bool Save() const;
    // Reads the file into the object; false (and nothing changed) when the file cannot be read.
    bool Load();

public slots:
    void setAccount(const QString& account);
    void setPassword(const QString& password);
    void setAccountId(int accountId);
    void setRealName(const QString& realName);
    void setSex(const QString& sex);
    void setBirthday(const QDateTime& birthday);
    void setIsPrivate(bool isPrivate);
    void setEmail(const QString& email);
    void setSubject(const QString& subject);
    void setAbout(const QString& about);
    void setIsMobilePhoneBinding(bool isMobilePhoneBinding);
    void setMobilePhoneNumber(const QString& mobilePhoneNumber);
    void setPortraitUrl(const QUrl& portraitUrl);
    void setSkipLogin(bool skipLogin);
    void setCurrentOrganizeGuid(const QUuid& current_organize_guid);
    void setRememberAccountDetails(bool rememberAccountDetails);
    void setStage(const QString& stage);
    virtual void setSeniorityAge(int seniority_age);
    void setTitle(const QString& title);

signals:
    void accountChanged(const QString& account);
    void passwordChanged(const QString& password);
    void accountIdChanged(int accountId);
    void realNameChanged(const QString& realName);
    void sexChanged(const QString& sex);
    void birthdayChanged(const QDateTime& birthday);
    void isPrivateChanged(bool isPrivate);
    void emailChanged(const QString& email);
    void subjectChanged(const QString& subject);
    void aboutChanged(const QString& about);
    void isMobilePhoneBindingChanged(bool isMobilePhoneBinding);
    void mobilePhoneNumberChanged(const QString& mobilePhoneNumber);
    void portraitUrlChanged(const QUrl& portraitUrl);
    void skipLoginChanged(bool skipLogin);
    void currentOrganizeGuidChanged(const QUuid& current_organize_guid);
    void rememberAccountDetailsChanged(bool rememberAccountDetails);
    void stageChanged(const QString& stage);
    void seniorityAgeChanged(int seniority_age);
    void titleChanged(const QString& title);

private:
    explicit KxAccountDetails(QObject* parent = nullptr);

    QString m_account;
    QString m_password;
    QByteArray m_pendingLogout;
    int m_accountId = 0;
    QString m_realName;
    QString m_sex;
    QDateTime m_birthday;
    bool m_isPrivate = false;
    QString m_email;
    QString m_subject;
    QString m_about;
    QString m_stage;
    int m_seniorityAge = 0;
    QString m_title;
    bool m_isMobilePhoneBinding = false;
    QString m_mobilePhoneNumber;
    QUrl m_portraitUrl;
    QUuid m_currentOrganizeGuid;
    KxOrganizeList* m_organizeList; // child
    KxMemberList* m_selectedMemberList; // child
    KxOrganizeList* m_searchOrganizeList; // child
    bool m_skipLogin = false;
    bool m_rememberAccountDetails = false;
    KxPasswordProtector m_protector;
};
