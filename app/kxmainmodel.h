#pragma once

#include <QObject>

class KxAccountManagerModel;
class KxHomePageViewModel;
class QCoreApplication;

// The root object of the QML interface, published as "mainModel". It makes, owns and publishes
// the account manager, and on every completed sign-in prepares the signed-in account: the one home
// page of the run, the lesson list and template stores of a new account, and the account's three
// background updaters (templates, messages, lessons) on the account's update manager. Only the
// signed-in account is synchronised: another account's sign-in stops the previous one's rounds.
// GUI thread only.
class KxMainModel : public QObject {
    Q_OBJECT
public:
    // application: kept, not owned.
    explicit KxMainModel(QCoreApplication* application, QObject* parent = nullptr);
    // Deletes the home page, then the account manager.
    ~KxMainModel() override;

    // Makes the account manager (program-side ownership for QML), follows its loginSuccess, calls
    // its Initialize and publishes it as "accountManagerModel". A second call does nothing.
    void init();

    KxAccountManagerModel* accountManager() const { return m_accountManager; }
    KxHomePageViewModel* homePage() const { return m_homePage; }
    int currentAccountId() const { return m_currentAccountId; }

    Q_INVOKABLE void quit();
    Q_INVOKABLE void skipLogin();

private slots:
    void OnLoginSuccess(qint32 account_id);
    // Nothing of the account that signed out stays in the lists, the stores or their choices.
    void OnLoggedOut();
    // A message synchronisation of the signed-in account ended: the home page's list reloads.
    void OnMessagesSynced();
    // A template synchronisation ended: the template lists refill when a page next asks for them.
    void OnTemplatesSynced();

private:
    void prepareAccount(int accountId);
    void addUpdaters(int accountId);

    QCoreApplication* m_application; // borrowed; outlives this object
    KxAccountManagerModel* m_accountManager = nullptr; // owned; made by init
    KxHomePageViewModel* m_homePage = nullptr; // owned; made by the first sign-in
    int m_currentAccountId = -1;
};
