/*
 * Sets up the account manager for QML and remembers the account of the latest sign-in. init must
 * run before the manager can be used; until then the pointer is null and the account id is -1.
 */
#include "account/kxmainmodel.h"

#include "account/kxaccountmanagermodel.h"
#include "core/kxqmlcontext.h"

#include <QCoreApplication>
#include <QQmlEngine>

KxMainModel::KxMainModel(QCoreApplication* application, QObject* parent)
    : QObject(parent)
    , m_application(application)
{
}

KxMainModel::~KxMainModel()
{
    // The manager has no parent, so it is deleted here; without init this deletes null, which does
    // nothing.
    delete m_accountManager;
}

void KxMainModel::init()
{
    if (m_accountManager)
        return;
    m_accountManager = new KxAccountManagerModel;
    QQmlEngine::setObjectOwnership(m_accountManager, QQmlEngine::CppOwnership);
    // Connected before Initialize, so a sign-in reported during it is not missed.
    connect(m_accountManager, &KxAccountManagerModel::loginSuccess, this, &KxMainModel::OnLoginSuccess);
    m_accountManager->Initialize();
    KxQmlContext::setContextProperty(QStringLiteral("accountManagerModel"), m_accountManager);
}

void KxMainModel::OnLoginSuccess(qint32 account_id)
{
    // The home page, the lesson list and the account's updaters join here.
    m_currentAccountId = account_id;
}

void KxMainModel::quit()
{
    m_application->quit();
}

void KxMainModel::skipLogin() { }
