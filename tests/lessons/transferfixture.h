#pragma once

#include "core/kxqmlcontext.h"
#include "core/logreader.h"
#include "lessonfixture.h"
#include "lessons/kxcoursedbhelper.h"
#include "lessons/kxcourseupdater.h"
#include "platform/cirrolink/cirrolink.h"
#include "platform/cloudsim/accounts.h"
#include "platform/cloudsim/cloudsim.h"
#include "platform/cloudsim/courseanswers.h"
#include "platform/synch/synch.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

// Helpers of the transfer tests: the emulator and the three outside libraries wired to it, lessons
// with material and record files, and waits for a lesson's transfer to end.
namespace TransferFixture {

// Starts the emulator and points the web-API client and the transfer library at it; the
// transfer cache is the data folder's downloader folder.
inline bool connectTo(cloudsim::CloudSim& sim)
{
    if (!sim.listen() || !velmora::Init(sim.host(), sim.port(), { sim.certificate() }))
        return false;
    velmora::SetAppToken("dGVzdHRva2Vu");
    if (downloader::Init(KxDirHelper::downloaderDir(), sim.address(), { sim.certificate() }) != 0)
        return false;
    downloader::SetAppToken("dGVzdHRva2Vu");
    return Synch::Init();
}

// Signs the account in on this machine and in the emulator: the account details take its id and
// both libraries the authorisation of a new session (the account is made when missing).
inline bool signIn(cloudsim::CloudSim& sim, int accountId)
{
    KxAccountDetails::instance()->setAccountId(accountId);
    const QByteArray authorization = cloudsim::signInForTests(sim, accountId);
    velmora::SetAuthorization(authorization);
    downloader::SetAuthorization(authorization);
    return !authorization.isEmpty();
}

inline void disconnect()
{
    Synch::Fini();
    downloader::Fini();
    velmora::Fini();
}

// A lesson of the signed-in account with the given files (relative path -> bytes) in its material
// and record folders.
inline QSharedPointer<KxCourseDetails> lessonWithFiles(
    const QString& name, const QMap<QString, QByteArray>& material, const QMap<QString, QByteArray>& record)
{
    auto l = LessonFixture::lesson(name, KxAccountDetails::instance()->accountId());
    for (auto it = material.begin(); it != material.end(); ++it)
        TestSupport::writeFile(KxDirHelper::materialDir(l->id()) + it.key(), it.value());
    for (auto it = record.begin(); it != record.end(); ++it)
        TestSupport::writeFile(KxDirHelper::recordDir(l->id()) + it.key(), it.value());
    return l;
}

// Runs the event loop until the lesson's upload, download or unpacking has ended.
inline bool waitForTransferEnd(KxCourseDetails* lesson, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (lesson->transferInProgress() && timer.elapsed() < timeoutMs)
        QTest::qWait(10);
    // Answers that still travel (a slower registration) get a moment to arrive.
    QCoreApplication::processEvents();
    return !lesson->transferInProgress();
}

// One synchronisation round of the account's lessons; whether it ended.
inline bool syncRound(int accountId)
{
    KxCourseUpdater updater(accountId);
    QSignalSpy done(&updater, &KxCourseUpdater::updatecomplete);
    updater.update();
    if (done.isEmpty() && !done.wait(60000))
        return false;
    QCoreApplication::processEvents();
    return true;
}

// The first argument of every recorded signal, as text.
inline QStringList strings(const QSignalSpy& spy)
{
    QStringList out;
    for (const auto& args : spy)
        out << args.first().toString();
    return out;
}

inline QString materialArchive(const QUuid& id)
{
    return KxDirHelper::courseDir(id) + "material.zip";
}
inline QString recordArchive(const QUuid& id)
{
    return KxDirHelper::courseDir(id) + "record.zip";
}

} // namespace TransferFixture
