#include "app/kxmainmodel.h"

#include "account/kxaccountdetails.h"
#include "account/kxaccountmanagermodel.h"
#include "account/kxmessagemode.h"
#include "account/kxmessageupdater.h"
#include "account/kxupdatemanager.h"
#include "app/kxhomepageviewmodel.h"
#include "core/kxqmlcontext.h"
#include "lessons/kxcoursemodel.h"
#include "lessons/kxcourseupdater.h"
#include "lessons/kxoriginalcoursewaremodel.h"
#include "templates/kxactivityindicatorstoremodel.h"
#include "templates/kxevaluationindicatorstoremodel.h"
#include "templates/kxindicatorupdater.h"
#include "templates/kxseatstablestoremodel.h"

#include <QCoreApplication>
#include <QQmlEngine>

KxMainModel::KxMainModel(QCoreApplication* application, QObject* parent)
    : QObject(parent)
    , m_application(application)
{
}

KxMainModel::~KxMainModel()
{
    delete m_homePage;
    delete m_accountManager;
}

void KxMainModel::init()
{
    if (m_accountManager)
        return;
    m_accountManager = new KxAccountManagerModel;
    QQmlEngine::setObjectOwnership(m_accountManager, QQmlEngine::CppOwnership);
    connect(m_accountManager, &KxAccountManagerModel::loginSuccess, this, &KxMainModel::OnLoginSuccess);
    connect(m_accountManager, &KxAccountManagerModel::loggedOut, this, &KxMainModel::OnLoggedOut);
    m_accountManager->Initialize();
    KxQmlContext::setContextProperty(QStringLiteral("accountManagerModel"), m_accountManager);
}

void KxMainModel::OnLoginSuccess(qint32 account_id)
{
    if (account_id != m_currentAccountId)
        prepareAccount(account_id);
    addUpdaters(KxAccountDetails::instance()->accountId());
}

void KxMainModel::prepareAccount(int accountId)
{
    const int previous = m_currentAccountId;
    m_currentAccountId = accountId;
    // One account is synchronised at a time: the previous account's rounds end here.
    if (previous >= 0)
        KxUpdateManager::instance(previous)->Stop();
    if (!m_homePage) {
        m_homePage = new KxHomePageViewModel;
        QQmlEngine::setObjectOwnership(m_homePage, QQmlEngine::CppOwnership);
        m_homePage->getUserDetailMode();
        KxQmlContext::setContextProperty(QStringLiteral("homePageViewModel"), m_homePage);
    } else if (m_homePage->messageModel()) {
        // The one home page serves the new account: its message list follows it.
        m_homePage->messageModel()->setAccountId(accountId);
    }
    m_homePage->ReLoadCourse();
    KxActivityIndicatorStoreModel::instance()->setNeedReload(true);
    KxEvaluationIndicatorStoreModel::instance()->setNeedReload(true);
    KxSeatsTableStoreModel::instance()->setNeedReload(true);
}

void KxMainModel::OnLoggedOut()
{
    if (m_currentAccountId < 0)
        return;
    KxUpdateManager::instance(m_currentAccountId)->Stop();
    // The next sign-in, of whichever account, prepares its lists anew.
    m_currentAccountId = -1;
    KxCourseModel* lessons = KxCourseModel::instance();
    lessons->cancelCreateCourse();
    lessons->getOriginalCoursewareModel()->Clear();
    lessons->Clear();
    KxActivityIndicatorStoreModel::instance()->forgetAccount();
    KxEvaluationIndicatorStoreModel::instance()->forgetAccount();
    KxSeatsTableStoreModel::instance()->forgetAccount();
    if (m_homePage && m_homePage->messageModel())
        m_homePage->messageModel()->forgetAccount();
}

void KxMainModel::addUpdaters(int accountId)
{
    const QSharedPointer<KxUpdateManager> manager = KxUpdateManager::instance(accountId);
    const QSharedPointer<KxIndicatorUpdater> templates = KxIndicatorUpdater::instance(accountId);
    // A round may have kept a copy of unsent work or marked it deleted in the cloud: the lists
    // show it when a page next asks for them.
    connect(templates.data(), &KxIndicatorUpdater::updatecomplete, this, &KxMainModel::OnTemplatesSynced,
        Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    manager->Add(templates);
    const QSharedPointer<KxMessageUpdater> messages = KxMessageUpdater::instance(accountId);
    // Once per updater object: a repeated sign-in makes no second connection.
    connect(messages.data(), &KxMessageUpdater::synccomplete, this, &KxMainModel::OnMessagesSynced,
        Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    manager->Add(messages);
    manager->Add(KxCourseUpdater::instance(accountId));
}

void KxMainModel::OnTemplatesSynced()
{
    if (m_currentAccountId < 0)
        return;
    KxActivityIndicatorStoreModel::instance()->setNeedReload(true);
    KxEvaluationIndicatorStoreModel::instance()->setNeedReload(true);
    KxSeatsTableStoreModel::instance()->setNeedReload(true);
}

void KxMainModel::OnMessagesSynced()
{
    // Only the signed-in account's updater runs rounds, so its list is the one shown; a round
    // that ends after a sign-out shows nothing.
    if (m_homePage && m_currentAccountId >= 0)
        static_cast<KxMessageMode*>(m_homePage->getMessageModel())->Reload();
}

void KxMainModel::quit()
{
    m_application->quit();
}

void KxMainModel::skipLogin() { }
