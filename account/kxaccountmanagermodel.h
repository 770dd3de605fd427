#pragma once

#include <QObject>
#include <QString>

// The QML interface's model of the sign-in, published as "accountManagerModel". For now it holds
// the sign-in state and announces sign-ins; signing in through the cloud joins it later.
// GUI thread only.
class KxAccountManagerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString loginState READ loginState WRITE setLoginState NOTIFY loginStateChanged)
public:
    static const QString kLoginInit; // "Login.Init."
    static const QString kLoginIng; // "Login.Ing."
    static const QString kLoginSuccess; // "Login.Success."
    static const QString kLoginFail; // "Login.Fail."

    explicit KxAccountManagerModel(QObject* parent = nullptr);

    // Registers the pointer types of the one-shot account operations (none exist yet).
    static void registerTypes();

    // Prepares the model at start-up. Reading the saved account details, and the automatic
    // sign-in they may allow, join it later; nothing is read yet.
    void Initialize();

    QString loginState() const { return m_loginState; }

public slots:
    void setLoginState(const QString& loginState);

signals:
    void loginSuccess(qint32 account_id);
    void loginStateChanged(QString loginState);

private:
    QString m_loginState;
};
