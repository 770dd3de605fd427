#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

namespace cloudsim {

// The pace of password guesses, in the tables cloudsim_signinfailures (the wrong passwords of each
// account name, with the program that sent them) and cloudsim_signinclients (the programs that
// signed in to a name with its right password).
//
// Wrong passwords are counted per name and program (its X-Velmora-Client id; a request without one
// counts as one program of its own): after kPerClient within the window, that program's sign-ins of
// the name wait until a minute after its last wrong one, so one guesser stays slow while the
// owner's program, which sent none of them, still signs in. A guesser that sends a new id each time
// meets the name's shared count: after kPerName wrong passwords of all programs within the window,
// every program that never signed in to the name waits the same way; one that did is held by its
// own count alone. A right password forgets the wrong ones of its program, never the others'.
class SignInFailures {
public:
    static constexpr int kPerClient = 10;
    static constexpr int kPerName = 100;
    static constexpr qint64 kWindowMs = 5 * 60 * 1000;
    static constexpr qint64 kWaitMs = 60 * 1000;

    explicit SignInFailures(const QSqlDatabase& database);

    // Creates the tables when missing (and the program column of a store made before).
    bool prepare();
    // How long this program's sign-ins of the name still wait, in ms; 0: a password check may run.
    qint64 wait(const QString& name, const QByteArray& client, qint64 nowMs);
    void noteWrong(const QString& name, const QByteArray& client, qint64 nowMs);
    void noteRight(const QString& name, const QByteArray& client, qint64 nowMs);

private:
    // The number of wrong passwords within the window and the time of the last one, of one program
    // (or of all, for a null client).
    struct Count {
        int wrong = 0;
        qint64 lastMs = 0;
    };
    Count count(const QString& name, const QByteArray* client);
    bool signedInBefore(const QString& name, const QByteArray& client);

    QSqlDatabase m_database;
};

} // namespace cloudsim
