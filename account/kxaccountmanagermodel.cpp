#include "account/kxaccountmanagermodel.h"

#include "account/kxcloudrefusal.h"

#include "account/kxaccountdetails.h"
#include "account/kxbindmobileoperator.h"
#include "account/kxchangepasswordoperator.h"
#include "account/kxcloudrefusal.h"
#include "account/kxfeedbackoperator.h"
#include "account/kxgetseccodeoperator.h"
#include "account/kxorganizelist.h"
#include "account/kxsignindetails.h"
#include "account/kxunbindmobileoperator.h"
#include "account/kxupdatemanager.h"
#include "account/kxuserinfoupdateoperator.h"
#include "core/kxdirhelper.h"
#include "core/kxerrormessageformatter.h"
#include "core/kxlogwriter.h"
#include "core/versionresource.h"
#include "platform/downloader/downloader.h"

#include <QCryptographicHash>
#include <QFile>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>

const QString KxAccountManagerModel::kLoginInit = QStringLiteral("Login.Init.");
const QString KxAccountManagerModel::kLoginIng = QStringLiteral("Login.Ing.");
const QString KxAccountManagerModel::kLoginSuccess = QStringLiteral("Login.Success.");
const QString KxAccountManagerModel::kLoginFail = QStringLiteral("Login.Fail.");
const QString KxAccountManagerModel::kLogoutUntoldText
    = QStringLiteral("已在本机退出登录, 但云端没有收到: 下次连接云端时会结束这次登录");

namespace {

const char kTagInitialize[] = "KxAccountManagerModel::Initialize";
const char kTagOnTimeOut[] = "KxAccountManagerModel::OnTimeOut";
const char kTagHandleLogin[] = "KxAccountManagerModel::HandleLogin";
const char kTagGetMemberInfo[] = "KxAccountManagerModel::GetMemberInfo";
const char kTagGetShareUser[] = "KxAccountManagerModel::GetShareUserByOrganizes";

// The cloud's refusal of a login whose name or password is wrong.
constexpr velmora::InvokeCode kWrongNameOrPassword = 401;

const QString kFailText = QStringLiteral("登录失败");
const QString kUnreachableText = QStringLiteral("登录失败(连接云端失败)");
const QString kSigningInText = QStringLiteral("登录中...");

QString guideFile()
{
    return KxDirHelper::confDir() + QStringLiteral("guide.txt");
}

// The digest that stands for the password towards the cloud: MD5 of its UTF-8 bytes up to a first
// zero byte, as 32 lower-case hexadecimal digits.
QString digestOf(const QString& password)
{
    QByteArray bytes = password.toUtf8();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// The operator in slot, made by make on first use with program-side ownership for QML.
template <class T, class Make> T* made(T*& slot, Make make)
{
    if (!slot) {
        slot = make();
        QQmlEngine::setObjectOwnership(slot, QQmlEngine::CppOwnership);
    }
    return slot;
}

} // namespace

KxAccountManagerModel::KxAccountManagerModel(QObject* parent)
    : QObject(parent)
    , m_loginState(kLoginInit)
{
    KxAccountDetails* details = KxAccountDetails::instance();
    connect(details, &KxAccountDetails::accountChanged, this, &KxAccountManagerModel::UpdateHasSavedPassword);
    connect(
        details, &KxAccountDetails::passwordChanged, this, &KxAccountManagerModel::UpdateHasSavedPassword);
    QPointer<KxAccountManagerModel> self(this);
    velmora::SetSuccessObserver([self] {
        if (self)
            self->CloudAnswered();
    });
}

KxAccountManagerModel::~KxAccountManagerModel()
{
    velmora::SetSuccessObserver({});
    EndAttempt();
    m_retryTimer.reset();
    delete m_codeOperatorForBound;
    delete m_codeOperatorForUnbound;
    delete m_unbindOperator;
    delete m_bindOperator;
    delete m_changePasswordOperator;
    delete m_feedbackOperator;
    delete m_userInfoUpdateOperator;
}

void KxAccountManagerModel::registerTypes()
{
    qRegisterMetaType<KxGetSeccodeOperator*>("KxGetSeccodeOperator*");
    qRegisterMetaType<KxUnBindMobileOperator*>("KxUnBindMobileOperator*");
    qRegisterMetaType<KxChangePasswordOperator*>("KxChangePasswordOperator*");
    qRegisterMetaType<KxBindMobileOperator*>("KxBindMobileOperator*");
    qRegisterMetaType<KxFeedbackOperator*>("KxFeedbackOperator*");
    qRegisterMetaType<KxUserInfoUpdateOperator*>("KxUserInfoUpdateOperator*");
}

void KxAccountManagerModel::Initialize()
{
    m_retryTimer.reset(new QTimer);
    m_retryTimer->setInterval(kRetryIntervalMs);
    connect(m_retryTimer.data(), &QTimer::timeout, this, &KxAccountManagerModel::OnTimeOut);

    KxAccountDetails* details = KxAccountDetails::instance();
    if (!details->Load())
        return;
    if (details->account().isEmpty() || details->password().isEmpty()) {
        logLine(kTagInitialize, QStringLiteral("can't auto login : account is %1").arg(details->account()));
        return;
    }
    setSkipLogin(details->skipLogin());
    setRememberPassword(details->rememberAccountDetails());
    if (!details->skipLogin())
        return;
    m_savedDetailsMode = true;
    logLine(kTagInitialize, QStringLiteral("account is %1").arg(details->account()));
    // The saved password stays in the details: hasSavedPassword tells QML it is there.
    setAccount(details->account());
    // The saved account is announced before its session exists: its updaters wait for the
    // session, and run as soon as the first step of the sign-in has opened it.
    KxUpdateManager::instance(details->accountId())->Hold();
    m_announcedAccountId = details->accountId();
    emit loginSuccess(m_announcedAccountId);
    m_retryTimer->start();
    OnTimeOut();
}

bool KxAccountManagerModel::isRetryTimerActive() const
{
    return m_retryTimer && m_retryTimer->isActive();
}

void KxAccountManagerModel::login(QString account, QString password)
{
    HandleLogin(account, password);
}

void KxAccountManagerModel::OnTimeOut()
{
    logLine(kTagOnTimeOut, QStringLiteral("retry login"));
    KxAccountDetails* details = KxAccountDetails::instance();
    HandleLogin(details->account(), details->password());
}

void KxAccountManagerModel::HandleLogin(QString account, QString password)
{
    logLine(kTagHandleLogin, QStringLiteral("account = %1").arg(account));
    if (m_loginState == kLoginIng)
        return;
    setLogoutNotice(QString());
    KxAccountDetails* details = KxAccountDetails::instance();
    // An empty password field signs in with the saved password, which QML never sees.
    if (password.isEmpty() && m_hasSavedPassword && account == details->account())
        password = details->password();
    if (m_savedDetailsMode) {
        m_loginState = kLoginIng;
        setErrorInfo(kSigningInText);
    } else {
        setLoginState(kLoginIng);
    }
    EndAttempt();
    m_alive = QSharedPointer<bool>::create(true);
    const Attempt attempt { m_alive, account, password, QSharedPointer<KxOrganizeList>::create() };
    // A session signed out while the cloud could not be told is ended first. The cloud ends a
    // program's sessions of one account together, so the new one opens only after that answer.
    if (!EndPendingLogout(attempt))
        SendLogin(attempt);
}

void KxAccountManagerModel::SendLogin(const Attempt& attempt)
{
    const QString account = attempt.account;
    const QString digest = digestOf(attempt.password);
    velmora::SharedPointer<velmora::AccountLoginItem> item;
    velmora::CreateAccountLoginItem(item.out());
    item->setVersion(VersionResource::runningProductVersion());
    velmora::account::Login(attempt.alive, &account, &digest, item,
        [this, attempt](velmora::SharedPointer<velmora::InvokeResultOfAccountLoginInfo> result) {
            if (!Current(attempt, true))
                return;
            if (!result || !result->getSuccess()) {
                Failed(1, kTagHandleLogin, result);
                return;
            }
            const auto data = result->getData();
            const int accountId = data ? data->getAccountId() : 0;
            const QByteArray token = data ? data->getToken().toUtf8() : QByteArray();
            // An answer that names no account or opens no session signs no one in: going on would
            // move the folders to account 0 and install an empty authorisation.
            if (accountId <= 0 || token.isEmpty()) {
                EndAttempt();
                logLine(kTagHandleLogin, QStringLiteral("login fail: the answer names no account."));
                Refused(1, result->getCode(), result->getMessage(), result->getDescription());
                return;
            }
            const QByteArray authorization = QByteArrayLiteral("Basic ") + token.toBase64();
            m_authorization = authorization;
            setStartRefusal(QString());
            velmora::SetAuthorization(authorization);
            downloader::SetAuthorization(authorization);
            KxAccountDetails* details = KxAccountDetails::instance();
            // The colleague list is replaced only by a whole new one, at the end of the sign-in
            // (a sign-in that loses the cloud on its way keeps the one held). Another account's
            // list goes at once.
            if (details->accountId() != accountId)
                details->organizeList()->Clear();
            details->setAccountId(accountId);
            KxUpdateManager::instance(accountId)->Release();
            // The start announced the saved account id, but the cloud signed in another (an
            // account made again under the same name): that one is prepared and synchronised, and
            // the saved account's held updaters go with it. Announced once, as the start's was.
            if (m_savedDetailsMode && accountId != m_announcedAccountId) {
                logLine(kTagHandleLogin,
                    QStringLiteral("the cloud signed in account %1, not the saved %2.")
                        .arg(accountId)
                        .arg(m_announcedAccountId));
                m_announcedAccountId = accountId;
                emit loginSuccess(accountId);
            }
            velmora::account::GetDetailedInfo(attempt.alive, &accountId,
                [this, attempt](velmora::SharedPointer<velmora::InvokeResultOfAccountDetailedInfo> result) {
                    if (!Current(attempt, true))
                        return;
                    if (!result || !result->getSuccess() || !result->getData()) {
                        Failed(2, kTagHandleLogin, result);
                        return;
                    }
                    fillAccountDetails(KxAccountDetails::instance(), *result->getData(), attempt.account,
                        attempt.password, attempt.organizations.data());
                    GetMemberInfo(attempt, result->getData());
                });
        });
}

void KxAccountManagerModel::GetMemberInfo(
    const Attempt& attempt, const velmora::SharedPointer<velmora::AccountDetailedInfo>& info)
{
    const int accountId = KxAccountDetails::instance()->accountId();
    velmora::account::LoadMemberList(attempt.alive, &accountId, memberQueryFor(*info),
        [this, attempt](velmora::SharedPointer<velmora::InvokeResultOfAccountViewMemberInfo> result) {
            if (!Current(attempt, false))
                return;
            if (!result || !result->getSuccess()) {
                Failed(3, kTagGetMemberInfo, result);
                return;
            }
            if (const auto view = result->getData()) {
                attempt.organizations->AddOrganizeMemberLists(view->getOrganizeList());
                attempt.organizations->AddGroupMemberLists(view->getGroupList());
            }
            GetShareUserByOrganizes(attempt);
        });
}

void KxAccountManagerModel::GetShareUserByOrganizes(const Attempt& attempt)
{
    const int accountId = KxAccountDetails::instance()->accountId();
    velmora::organize::LoadSharedUsersByAccoundId(attempt.alive, &accountId,
        [this, attempt](velmora::SharedPointer<velmora::InvokeResultOfGroupOrganizeUsers> result) {
            if (!Current(attempt, false))
                return;
            if (!result || !result->getSuccess()) {
                Failed(4, kTagGetShareUser, result);
                return;
            }
            KxOrganizeList* built = attempt.organizations.data();
            if (const auto users = result->getData()) {
                built->MergeGroupUsers(users->getGroupUsers());
                built->MergeOrganizeUsers(users->getOrganizeUsers());
            }
            // Every step answered: the whole new list takes the shown one's place, in one reset.
            KxAccountDetails* details = KxAccountDetails::instance();
            details->organizeList()->FromJson(built->ToJson());
            details->setSkipLogin(true);
            SaveAccountDetails();
            if (!m_retryTimer->isActive())
                m_retryTimer->start();
            if (m_savedDetailsMode) {
                m_loginState = kLoginSuccess;
                return;
            }
            setLoginState(kLoginSuccess);
            emit loginSuccess(details->accountId());
        });
}

bool KxAccountManagerModel::Current(const Attempt& attempt, bool checkAccount)
{
    if (!*attempt.alive)
        return false;
    if (!checkAccount || attempt.account == m_account)
        return true;
    // Signed in as someone the page no longer shows: the result goes, and so does the attempt, so
    // that the sign-in is not left "Login.Ing." for good.
    EndAttempt();
    StoreLoginState(kLoginInit);
    return false;
}

template <class Result>
void KxAccountManagerModel::Failed(int step, const char* tag, const velmora::SharedPointer<Result>& result)
{
    EndAttempt();
    if (!result) {
        logLine(tag, QStringLiteral("login fail: connect cloud fail."));
        // Unreachable: the saved account stays usable offline in the saved-details mode.
        if (m_savedDetailsMode) {
            m_loginState = kLoginFail;
            return;
        }
        m_refusal = QStringLiteral("连接云端失败");
        setErrorInfo(kUnreachableText);
        setLoginState(kLoginFail);
        return;
    }
    const QString pattern = step == 2
        ? QStringLiteral("login fail: code = %1 Message() = %2, Description = %3")
        : QStringLiteral("login fail: code = %1 getMessage() = %2, Description = %3");
    logLine(tag, pattern.arg(result->getCode()).arg(result->getMessage(), result->getDescription()));
    Refused(step, result->getCode(), result->getMessage(), result->getDescription());
}

void KxAccountManagerModel::Refused(
    int step, velmora::InvokeCode code, const QString& message, const QString& description)
{
    // In the teacher's words (KxCloudRefusal): the cloud's Chinese as it wrote it, its
    // description first; an English one with what its code means.
    const QString refusal = KxCloudRefusal::words(code, description, message,
        code >= 0 ? QStringLiteral("云端出错 (%1)").arg(code) : QStringLiteral("连接云端失败"));
    if (m_savedDetailsMode) {
        // Only the cloud's word that the saved name or password is wrong (changed elsewhere,
        // account removed) ends them. A cloud in trouble (5xx), a wait after wrong passwords (429)
        // or a later step's refusal says nothing about them: the next attempt, or the next start,
        // signs in. Until then a start without a session says why, never that it is signed in.
        if (step != 1 || code != kWrongNameOrPassword) {
            m_loginState = kLoginFail;
            if (m_authorization.isEmpty())
                setStartRefusal(refusal);
            return;
        }
        LeaveSavedDetailsMode();
    }
    const QString text = KxErrorMessageFormatter::format(kFailText, code, message, description);
    m_refusal = refusal;
    if (step <= 2) {
        setErrorInfo(text);
        setLoginState(kLoginFail);
    } else {
        setLoginState(kLoginFail);
        setErrorInfo(text);
    }
}

void KxAccountManagerModel::LeaveSavedDetailsMode()
{
    m_savedDetailsMode = false;
    m_retryTimer->stop();
    EndSession();
    KxAccountDetails* details = KxAccountDetails::instance();
    details->setSkipLogin(false);
    details->setPassword(QString());
    SaveAccountDetails();
    setSkipLogin(false);
}

void KxAccountManagerModel::EndAttempt()
{
    if (m_alive)
        *m_alive = false;
    m_alive.reset();
}

void KxAccountManagerModel::EndSession()
{
    EndAttempt();
    m_authorization.clear();
    setStartRefusal(QString());
    velmora::SetAuthorization(QByteArray());
    downloader::SetAuthorization(QByteArray());
    if (const int accountId = KxAccountDetails::instance()->accountId())
        KxUpdateManager::instance(accountId)->Stop();
}

void KxAccountManagerModel::CloudAnswered()
{
    // Signed in, with the last background sign-in failed: any call that succeeded since shows the
    // cloud is there again, well before the next sign-in would say so. A sign-in under way
    // ("Login.Ing."), or none kept up (signed out, or never signed in), tells its own state.
    if (m_loginState != kLoginFail || !isRetryTimerActive())
        return;
    StoreLoginState(kLoginSuccess);
}

void KxAccountManagerModel::StoreLoginState(const QString& state)
{
    if (m_savedDetailsMode)
        m_loginState = state;
    else
        setLoginState(state);
}

void KxAccountManagerModel::logout()
{
    // Sent before the authorisation is dropped, so that the cloud ends this session too. The
    // session stays pending (saved below) until the cloud has answered.
    const QByteArray authorization = m_authorization;
    if (!authorization.isEmpty())
        KxAccountDetails::instance()->setPendingLogout(authorization);
    setLogoutNotice(QString());
    QPointer<KxAccountManagerModel> self(this);
    velmora::account::Logout(
        {}, [self, authorization](velmora::SharedPointer<velmora::InvokeResultOfBoolean> r) {
            if (self)
                self->LogoutAnswered(authorization, !r.isNull(), true);
        });
    EndSession();
    setLoginState(kLoginInit);
    if (m_retryTimer)
        m_retryTimer->stop();
    KxAccountDetails* details = KxAccountDetails::instance();
    details->setSkipLogin(false);
    if (!details->rememberAccountDetails()) {
        setAccount(QString());
        setPassword(QString());
    }
    m_savedDetailsMode = false;
    SaveAccountDetails();
    setSkipLogin(false);
    emit loggedOut();
}

bool KxAccountManagerModel::EndPendingLogout(const Attempt& attempt)
{
    const QByteArray pending = KxAccountDetails::instance()->pendingLogout();
    if (pending.isEmpty() || pending == m_authorization)
        return false;
    // The attempt's flag: a sign-out or a new attempt meanwhile drops the answer and the sign-in.
    velmora::SetAuthorization(pending);
    velmora::account::Logout(
        attempt.alive, [this, pending, attempt](velmora::SharedPointer<velmora::InvokeResultOfBoolean> r) {
            LogoutAnswered(pending, !r.isNull(), false);
            SendLogin(attempt);
        });
    velmora::SetAuthorization(m_authorization);
    return true;
}

void KxAccountManagerModel::LogoutAnswered(const QByteArray& authorization, bool answered, bool byTeacher)
{
    KxAccountDetails* details = KxAccountDetails::instance();
    if (authorization.isEmpty() || details->pendingLogout() != authorization)
        return;
    if (!answered) {
        // Kept for the next sign-in; the teacher who just signed out is told.
        logLine("KxAccountManagerModel::logout",
            QStringLiteral("the cloud was not reached; the session stays pending."));
        if (byTeacher && m_loginState == kLoginInit)
            setLogoutNotice(kLogoutUntoldText);
        return;
    }
    // Ended, or a session the cloud no longer knows: either way nothing is left to tell.
    details->setPendingLogout(QByteArray());
    details->Save();
    setLogoutNotice(QString());
}

void KxAccountManagerModel::setStartRefusal(const QString& refusal)
{
    if (m_startRefusal == refusal)
        return;
    m_startRefusal = refusal;
    emit startRefusalChanged(m_startRefusal);
}

void KxAccountManagerModel::setLogoutNotice(const QString& notice)
{
    if (m_logoutNotice == notice)
        return;
    m_logoutNotice = notice;
    emit logoutNoticeChanged(m_logoutNotice);
}

void KxAccountManagerModel::SaveAccountDetails()
{
    KxAccountDetails* details = KxAccountDetails::instance();
    details->setRememberAccountDetails(m_rememberPassword);
    details->Save();
}

void KxAccountManagerModel::CheckAccount()
{
    if (m_rememberPassword) {
        // The saved password is not put into the field: hasSavedPassword stands for it.
        setPassword(QString());
    }
    UpdateHasSavedPassword();
}

void KxAccountManagerModel::UpdateHasSavedPassword()
{
    KxAccountDetails* details = KxAccountDetails::instance();
    const bool saved = m_rememberPassword && !m_account.isEmpty() && m_account == details->account()
        && !details->password().isEmpty();
    if (saved == m_hasSavedPassword)
        return;
    m_hasSavedPassword = saved;
    emit hasSavedPasswordChanged(saved);
}

bool KxAccountManagerModel::isFirstUse()
{
    return !QFile::exists(guideFile());
}

void KxAccountManagerModel::setUseFlag()
{
    QFile file(guideFile());
    if (file.exists() || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return;
    file.write("guide", 5);
}

QObject* KxAccountManagerModel::mobileCodeOperator()
{
    if (KxAccountDetails::instance()->isMobilePhoneBinding())
        return made(
            m_codeOperatorForBound, [this] { return new KxGetSeccodeOperator(this, velmora::SmsTypeBound); });
    return made(
        m_codeOperatorForUnbound, [this] { return new KxGetSeccodeOperator(this, velmora::SmsTypeBind); });
}

QObject* KxAccountManagerModel::mobileOperator()
{
    if (KxAccountDetails::instance()->isMobilePhoneBinding())
        return made(m_unbindOperator, [this] { return new KxUnBindMobileOperator(this); });
    return made(m_bindOperator, [this] { return new KxBindMobileOperator(this); });
}

KxChangePasswordOperator* KxAccountManagerModel::changePasswordOperator()
{
    return made(m_changePasswordOperator, [this] { return new KxChangePasswordOperator(this); });
}

KxFeedbackOperator* KxAccountManagerModel::feedbackOperator()
{
    return made(m_feedbackOperator, [this] { return new KxFeedbackOperator(this); });
}

KxUserInfoUpdateOperator* KxAccountManagerModel::userInfoUpdateOperator()
{
    return made(m_userInfoUpdateOperator, [this] { return new KxUserInfoUpdateOperator(this); });
}

void KxAccountManagerModel::setAccount(const QString& account)
{
    if (m_account != account) {
        m_account = account;
        emit accountChanged(m_account);
    }
    CheckAccount();
}

void KxAccountManagerModel::setPassword(const QString& password)
{
    if (m_password == password)
        return;
    m_password = password;
    emit passwordChanged(m_password);
}

void KxAccountManagerModel::setLoginState(const QString& loginState)
{
    if (m_loginState == loginState)
        return;
    m_loginState = loginState;
    emit loginStateChanged(m_loginState);
}

void KxAccountManagerModel::setErrorInfo(const QString& errorInfo)
{
    if (m_errorInfo == errorInfo)
        return;
    m_errorInfo = errorInfo;
    emit errorInfoChanged(m_errorInfo);
}

void KxAccountManagerModel::setRememberPassword(bool rememberPassword)
{
    if (m_rememberPassword != rememberPassword) {
        m_rememberPassword = rememberPassword;
        emit rememberPasswordChanged(m_rememberPassword);
    }
    UpdateHasSavedPassword();
}

void KxAccountManagerModel::setSkipLogin(bool skipLogin)
{
    if (m_skipLogin == skipLogin)
        return;
    m_skipLogin = skipLogin;
    emit skipLoginChanged(m_skipLogin);
}
