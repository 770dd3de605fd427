#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

namespace cloudsim {

// The pace of password guesses, in the tables cloudsim_signinfailures (the wrong passwords of each
// account name, with the program that sent them) and cloudsim_knownclients (the programs that
// signed in to a name with its right password: "known" to that name).
//
// A program is named by its client id (header X-Velmora-Client): the program keeps one per
// installation, 48 random hexadecimal digits, so that a program started again is the one that
// signed in before. The id is a secret of the installation: both tables keep only its SHA-256, it
// is never written to the emulator's output or its request log, and an id shorter than
// kMinKnownClientChars never becomes known, so no id that can be guessed passes for the owner's.
//
// Wrong passwords are counted per name and program (a request without an id counts as one program
// of its own). Every program, known or not, is held by its own count: after kPerClient within the
// window its sign-ins of the name wait until kWaitMs after its last wrong one. A guesser that sends
// a new id each time meets the name's shared count, which holds the unknown programs alone: after
// kPerName wrong passwords of all programs within the window, every program that never signed in
// to the name waits a short, growing time after the name's last wrong one (kFirstNameWaitMs,
// doubled with each further wrong one, at most kWaitMs). A known program is never held by what
// others send, also after the emulator starts again on the same store. A right password forgets
// the wrong ones of its program, never the others', and makes the program known to the name for
// kKnownClientMs after its last sign-in. A waiting sign-in costs no password check and counts no
// wrong one.
class SignInFailures {
public:
    static constexpr int kPerClient = 10;
    static constexpr int kPerName = 100;
    static constexpr qint64 kWindowMs = 5 * 60 * 1000;
    static constexpr qint64 kWaitMs = 60 * 1000;
    static constexpr qint64 kFirstNameWaitMs = 2000;
    static constexpr qint64 kKnownClientMs = 30LL * 24 * 60 * 60 * 1000;
    static constexpr int kMinKnownClientChars = 32;

    explicit SignInFailures(const QSqlDatabase& database);

    // Creates the tables when missing (and the program column of a store made before).
    bool prepare();
    // How long this program's sign-ins of the name still wait, in ms; 0: a password check may run.
    qint64 wait(const QString& name, const QByteArray& client, qint64 nowMs);
    void noteWrong(const QString& name, const QByteArray& client, qint64 nowMs);
    void noteRight(const QString& name, const QByteArray& client, qint64 nowMs);
    // Whether the program signed in to the name with its right password within kKnownClientMs.
    bool known(const QString& name, const QByteArray& client, qint64 nowMs);

    // The name-wide wait of an unknown program after that many wrong passwords of all programs.
    static qint64 nameWaitMs(int wrong);

private:
    // The number of wrong passwords within the window and the time of the last one, of one program
    // (or of all, for a null key).
    struct Count {
        int wrong = 0;
        qint64 lastMs = 0;
    };
    Count count(const QString& name, const QString* key, qint64 nowMs);

    QSqlDatabase m_database;
};

} // namespace cloudsim
