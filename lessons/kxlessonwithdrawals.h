#pragma once

#include <QSet>
#include <QUuid>

// The lessons of one account that were deleted here while the cloud held them, and whose
// withdrawal from the cloud (course/Delete) has not been answered yet. They are kept in the
// account's table KxLessonWithdrawal until the cloud answers, across rounds and restarts: the
// lesson merge takes the cloud's rows of them as withdrawn, and every synchronisation round asks
// the cloud again (retry). A lesson leaves the table when the cloud withdrew it, or answered that
// it holds no such lesson of the account (404) or not the account's (403); any other refusal and
// a lost answer keep it.
//
// A value of the account id: every call opens the account's connection and holds its mutex only
// for its own statements. GUI thread (the connection's and the cloud client's).
class KxLessonWithdrawals {
public:
    explicit KxLessonWithdrawals(int accountId);

    // Records the lesson and asks the cloud to withdraw it, when the account is the signed-in one
    // (else its next round asks). False when it could not be recorded (the withdrawal is asked for
    // all the same).
    bool withdraw(const QUuid& lessonId);
    // Asks the cloud again for every recorded lesson, one request each, when the account is the
    // signed-in one.
    void retry();
    // The recorded lessons; none when there is no account, no database or the read failed.
    QSet<QUuid> pending() const;

private:
    void ask(const QUuid& lessonId);

    int m_accountId;
};
