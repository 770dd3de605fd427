#pragma once

#include "account/kxbindmobileoperator.h"
#include "account/kxchangepasswordoperator.h"
#include "account/kxfeedbackoperator.h"
#include "account/kxgetseccodeoperator.h"
#include "account/kxunbindmobileoperator.h"
#include "account/kxuserinfoupdateoperator.h"
#include "platform/cirrolink/account.h"
#include "platform/cirrolink/organize.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>

class KxOrganizeList;
class QTimer;

// The QML interface's model of the sign-in, published as "accountManagerModel". It signs in with an
// account name and a password through a chain of four cloud requests (login, detailed information,
// member lists, shared users), fills and saves the account details, signs in again every 120000 ms
// until logout, and announces a completed sign-in with loginSuccess. With saved details that ask
// for it, Initialize announces the saved account at once and signs in again in the background (the
// saved-details mode, whose sign-ins store their states without announcing them).
//
// Secrets: the clear password is sent to no one (the cloud gets its MD5 digest) and neither it, the
// digest, the token nor the authorisation is logged. The saved password stays in the account
// details (sealed in their file) and is never handed to QML: hasSavedPassword tells the sign-in page
// that an empty password field signs in with it.
//
// Every attempt has a liveness flag of its own; a new attempt, logout or the destructor ends the
// earlier one, whose late answers then change nothing. GUI thread only.
class KxAccountManagerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString account READ account WRITE setAccount NOTIFY accountChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString loginState READ loginState WRITE setLoginState NOTIFY loginStateChanged)
    Q_PROPERTY(QString errorInfo READ errorInfo WRITE setErrorInfo NOTIFY errorInfoChanged)
    // The refusal of the last sign-in in the cloud's own words, whole: its description, else its
    // message, else its code; empty while no sign-in was refused. errorInfo joins these with "."
    // and so cannot be split again when one of them holds a "." itself.
    Q_PROPERTY(QString refusal READ refusal NOTIFY errorInfoChanged)
    // Why the start on the saved password holds no session although the saved account is shown:
    // the cloud's refusal of its sign-in in its own words, as refusal gives it (a wait after wrong
    // passwords, a cloud in trouble). Empty while no such refusal stands, and again once a session
    // opens, the teacher signs out or the saved details end.
    Q_PROPERTY(QString startRefusal READ startRefusal NOTIFY startRefusalChanged)
    Q_PROPERTY(
        bool rememberPassword READ rememberPassword WRITE setRememberPassword NOTIFY rememberPasswordChanged)
    Q_PROPERTY(bool skipLogin READ skipLogin WRITE setSkipLogin NOTIFY skipLoginChanged)
    Q_PROPERTY(bool hasSavedPassword READ hasSavedPassword NOTIFY hasSavedPasswordChanged)
    // Empty, or what the sign-in page says after a sign-out that the cloud could not be told of.
    Q_PROPERTY(QString logoutNotice READ logoutNotice NOTIFY logoutNoticeChanged)
public:
    static const QString kLoginInit; // "Login.Init."
    static const QString kLoginIng; // "Login.Ing."
    static const QString kLoginSuccess; // "Login.Success."
    static const QString kLoginFail; // "Login.Fail."
    static constexpr int kRetryIntervalMs = 120000;
    static const QString kLogoutUntoldText;

    explicit KxAccountManagerModel(QObject* parent = nullptr);
    ~KxAccountManagerModel() override;

    // Registers the pointer types of the one-shot account operators, so that the invokable methods
    // can hand them to QML.
    static void registerTypes();

    // Once, from the root model: reads the saved account details and, when they hold an account, a
    // password and skipLogin, announces the saved account and starts signing in again.
    void Initialize();

    QString account() const { return m_account; }
    QString password() const { return m_password; }
    QString loginState() const { return m_loginState; }
    QString errorInfo() const { return m_errorInfo; }
    QString refusal() const { return m_refusal; }
    QString startRefusal() const { return m_startRefusal; }
    bool rememberPassword() const { return m_rememberPassword; }
    bool skipLogin() const { return m_skipLogin; }
    bool hasSavedPassword() const { return m_hasSavedPassword; }
    QString logoutNotice() const { return m_logoutNotice; }
    bool isRetryTimerActive() const;

    // Hands both to HandleLogin; the QML interface sets the account and password properties first.
    Q_INVOKABLE void login(QString account, QString password);
    // The verification-code operator for a bound number (SMS type 3) or for binding one (type 2).
    Q_INVOKABLE QObject* mobileCodeOperator();
    // The unbind operator while a number is bound, else the bind operator.
    Q_INVOKABLE QObject* mobileOperator();
    Q_INVOKABLE KxChangePasswordOperator* changePasswordOperator();
    Q_INVOKABLE KxFeedbackOperator* feedbackOperator();
    Q_INVOKABLE KxUserInfoUpdateOperator* userInfoUpdateOperator();
    // Ends the session: no more sign-ins, no authorisation in the cloud libraries, no more rounds of
    // the account's updaters; forgets the account name and password unless they are remembered.
    // The cloud is told; until it has answered, the session is kept as pending in the account
    // details, and the next sign-in (after a restart too) tells the cloud again. When the cloud
    // could not be reached, logoutNotice says so.
    Q_INVOKABLE void logout();
    // Whether the first-use marker "guide.txt" of the conf folder is missing; setUseFlag writes it once.
    Q_INVOKABLE bool isFirstUse();
    Q_INVOKABLE void setUseFlag();

public slots:
    // Runs CheckAccount on every call, also when the name did not change.
    void setAccount(const QString& account);
    void setPassword(const QString& password);
    void setLoginState(const QString& loginState);
    void setErrorInfo(const QString& errorInfo);
    void setRememberPassword(bool rememberPassword);
    void setSkipLogin(bool skipLogin);

signals:
    void loginSuccess(int account_id);
    // logout has ended the session: nothing of the account may stay in a list.
    void loggedOut();
    void rememberPasswordChanged(bool rememberPassword);
    void accountChanged(QString account);
    void passwordChanged(QString password);
    void loginStateChanged(QString loginState);
    void errorInfoChanged(QString errorInfo);
    void skipLoginChanged(bool skipLogin);
    void hasSavedPasswordChanged(bool hasSavedPassword);
    void logoutNoticeChanged(QString logoutNotice);
    void startRefusalChanged(QString startRefusal);

private slots:
    void OnTimeOut();
    void HandleLogin(QString account, QString password);
    void SaveAccountDetails();
    void CheckAccount();

private:
    // One sign-in attempt: its liveness flag, the name and password its requests use, and the
    // colleague list its steps build (shown only once every step answered).
    struct Attempt {
        QSharedPointer<bool> alive;
        QString account;
        QString password;
        QSharedPointer<KxOrganizeList> organizations;
    };

    void GetMemberInfo(
        const Attempt& attempt, const velmora::SharedPointer<velmora::AccountDetailedInfo>& info);
    void GetShareUserByOrganizes(const Attempt& attempt);
    // The first checks of a result handler: false when the attempt was ended, or (steps 1 and 2)
    // when the account name changed since it began; the latter ends it at "Login.Init.".
    bool Current(const Attempt& attempt, bool checkAccount);
    // A step's result without success: the log line, then the states and texts of the outcome.
    template <class Result>
    void Failed(int step, const char* tag, const velmora::SharedPointer<Result>& result);
    // The states and texts of a refusal (or an answer that cannot be used) of the step.
    void Refused(int step, velmora::InvokeCode code, const QString& message, const QString& description);
    // A login refused for a wrong name or password in the saved-details mode: the saved password no
    // longer signs in, so the mode ends, the saved secret goes and the sign-in page comes back with
    // the error.
    void LeaveSavedDetailsMode();
    void EndAttempt();
    void EndSession();
    // A cloud call succeeded (the web-API client's observer).
    void CloudAnswered();
    // Stores the state; announced outside the saved-details mode only.
    void StoreLoginState(const QString& state);
    void UpdateHasSavedPassword();
    // The attempt's login request and the steps after it.
    void SendLogin(const Attempt& attempt);
    // Tells the cloud that the pending signed-out session ends, under that session's authorisation,
    // and sends the attempt's login once the cloud answered (or could not be reached). False when
    // nothing is pending.
    bool EndPendingLogout(const Attempt& attempt);
    // The cloud's answer to a sign-out of that session (none: not reached).
    void LogoutAnswered(const QByteArray& authorization, bool answered, bool byTeacher);
    void setLogoutNotice(const QString& notice);
    void setStartRefusal(const QString& refusal);

    QString m_account;
    QString m_password;
    QString m_loginState;
    QString m_errorInfo;
    QString m_refusal;
    QString m_startRefusal;
    bool m_rememberPassword = false;
    bool m_skipLogin = false;
    bool m_hasSavedPassword = false;
    bool m_savedDetailsMode = false;
    QString m_logoutNotice;
    QByteArray m_authorization; // the signed-in session's, empty without one; never logged
    // The account id the saved-details mode announced last: the saved one at start-up, then the
    // cloud's when its sign-in names another.
    int m_announcedAccountId = -1;
    QSharedPointer<bool> m_alive; // the running attempt's liveness flag
    QSharedPointer<QTimer> m_retryTimer; // made by Initialize
    // Children, made on first request.
    KxGetSeccodeOperator* m_codeOperatorForBound = nullptr;
    KxGetSeccodeOperator* m_codeOperatorForUnbound = nullptr;
    KxUnBindMobileOperator* m_unbindOperator = nullptr;
    KxBindMobileOperator* m_bindOperator = nullptr;
    KxChangePasswordOperator* m_changePasswordOperator = nullptr;
    KxFeedbackOperator* m_feedbackOperator = nullptr;
    KxUserInfoUpdateOperator* m_userInfoUpdateOperator = nullptr;
};
