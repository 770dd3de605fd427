#pragma once

#include <QObject>

class KxAccountManagerModel;
class QCoreApplication;

// The root object of the QML interface, published as "mainModel". It makes, owns and publishes
// the account manager and follows its sign-ins; the models of a signed-in account join it later.
// GUI thread only.
class KxMainModel : public QObject {
    Q_OBJECT
public:
    // application: kept, not owned.
    explicit KxMainModel(QCoreApplication* application, QObject* parent = nullptr);
    ~KxMainModel() override;

    // Makes the account manager (program-side ownership for QML), follows its loginSuccess, calls
    // its Initialize and publishes it as "accountManagerModel". A second call does nothing.
    void init();

    KxAccountManagerModel* accountManager() const { return m_accountManager; }
    int currentAccountId() const { return m_currentAccountId; }

    Q_INVOKABLE void quit();
    Q_INVOKABLE void skipLogin();

private slots:
    void OnLoginSuccess(qint32 account_id);

private:
    QCoreApplication* m_application; // borrowed; outlives this object
    KxAccountManagerModel* m_accountManager = nullptr; // owned; made by init
    int m_currentAccountId = -1;
};
