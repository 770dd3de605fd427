#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVector>

// The loopback cloud emulator as the run command starts it (build/bin/cloudsim with a store file,
// a port file and a school of three teachers), in a folder of the test's own.
class CloudSimProcess {
public:
    struct Teacher {
        QString name;
        QString password;
        QString realName;
    };

    ~CloudSimProcess();
    // Loads organisations, groups and accounts (`cloudsim --seed`) into the store of the folder
    // before start(), which then makes no school of its own; false with the emulator's reason.
    bool seed(const QString& folder, const QJsonObject& seed, QString* error);
    // False with a reason when it did not listen within the time.
    bool start(const QString& folder, QString* error, int timeoutMs = 30000);
    // Ends the emulator as a cloud goes away (its store stays), and starts it again on the same
    // port with the same store: what it kept, sessions included, is there again.
    void stop();
    bool restart(QString* error, int timeoutMs = 30000);
    quint16 port() const { return m_port; }
    // The certificate the emulator presents (PEM), what config.xml pins; the same after a restart.
    QByteArray certificate() const { return m_certificate; }
    // The school's teachers, as the emulator listed them in its accounts file.
    QVector<Teacher> teachers() const;
    QString storePath() const { return m_folder + QStringLiteral("/cloud.db"); }
    // What the emulator printed (its standard output and error), where it "sends" verification
    // codes.
    QString output() const;
    // The emulator's request log: "family/Operation" of every request so far, in order.
    QStringList requests() const;
    // Puts a system message into the account's messages, as `cloudsim --post-message` does beside
    // the serving emulator; false when it was refused.
    bool postMessage(const QString& account, const QString& title, const QString& text) const;
    // The last verification code the emulator sent to the number; empty when none.
    QString lastCode(const QString& number) const;

private:
    // Starts the emulator on m_port and reads the port it listens on.
    bool listen(QString* error, int timeoutMs);

    QProcess m_process;
    QString m_folder;
    quint16 m_port = 0;
    QByteArray m_certificate;
};
