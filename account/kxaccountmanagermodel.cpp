#include "account/kxaccountmanagermodel.h"

const QString KxAccountManagerModel::kLoginInit = QStringLiteral("Login.Init.");
const QString KxAccountManagerModel::kLoginIng = QStringLiteral("Login.Ing.");
const QString KxAccountManagerModel::kLoginSuccess = QStringLiteral("Login.Success.");
const QString KxAccountManagerModel::kLoginFail = QStringLiteral("Login.Fail.");

KxAccountManagerModel::KxAccountManagerModel(QObject* parent)
    : QObject(parent)
    , m_loginState(kLoginInit)
{
}

void KxAccountManagerModel::registerTypes() { }

void KxAccountManagerModel::Initialize() { }

void KxAccountManagerModel::setLoginState(const QString& loginState)
{
    if (m_loginState == loginState)
        return;
    m_loginState = loginState;
    emit loginStateChanged(m_loginState);
}
