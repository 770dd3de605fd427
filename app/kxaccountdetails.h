#pragma once

#include <QObject>

// The details of the signed-in account. One object in the program, reached through instance();
// every per-account folder, table and cloud call takes the account id from it.
class KxAccountDetails : public QObject {
    Q_OBJECT
    Q_PROPERTY(int accountId READ accountId WRITE setAccountId NOTIFY accountIdChanged)
public:
    static KxAccountDetails* instance();

    int accountId() const { return m_accountId; }

public slots:
    void setAccountId(int accountId);

signals:
    void accountIdChanged(int accountId);

private:
    explicit KxAccountDetails(QObject* parent = nullptr);

    int m_accountId = 0;
};
