// A second device of one teacher: its own home (the per-user data folder of its application name,
// with its own account database and lesson folders), signed in with the session the test gives,
// against the test's emulator. It runs one synchronisation round, then one step on one lesson,
// and prints what became of it:
//   sync                        the round alone
//   rename ID NAME / remark ID TEXT / append ID TEXT (to the remark)   saved here and uploaded
//   delete ID                   deleted here (and withdrawn from the cloud)
//   evaluate ID MARKS           opened, evaluated to 结束 with MARKS marks, and uploaded
//   send                        every lesson of the account that holds unsent work uploaded
//   show                        every lesson opened: "name=marks|..." (marks of its finished
//                               record here, -1 none), by name
// Arguments: application folder, application name, host, port, certificate file (PEM),
// authorization, account id, then the step. The last line printed is "result: <words>".
#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "evaluation/kxlessonevaluationsprovider.h"
#include "lessons/kxcoursedbhelper.h"
#include "lessons/kxcoursedetails.h"
#include "lessons/kxcoursemodel.h"
#include "lessons/kxcourseupdater.h"
#include "platform/cirrolink/cirrolink.h"
#include "platform/downloader/downloader.h"
#include "platform/synch/synch.h"

#include "evaluationrun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSslCertificate>
#include <QTimer>

#include <algorithm>

#include <cstdio>

namespace {
const KxLessonEvaluationsProvider g_evaluations;

void say(const QString& words)
{
    std::printf("result: %s\n", words.toUtf8().constData());
    std::fflush(stdout);
}

bool waitFor(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 9)
        return 2;
    const QStringList args = app.arguments();
    QCoreApplication::setApplicationName(args.at(2));
    KxDirHelper::setApplicationDirForTesting(args.at(1));
    QFile pem(args.at(5));
    if (!pem.open(QIODevice::ReadOnly))
        return 3;
    const QList<QSslCertificate> trusted = QSslCertificate::fromData(pem.readAll());
    const QString host = args.at(3);
    const quint16 port = quint16(args.at(4).toUInt());
    if (!velmora::Init(host, port, trusted))
        return 4;
    velmora::SetAppToken("dGVzdHRva2Vu");
    const QString address = QStringLiteral("https://%1:%2").arg(host).arg(port);
    if (downloader::Init(KxDirHelper::downloaderDir(), address, trusted) != 0 || !Synch::Init())
        return 5;
    downloader::SetAppToken("dGVzdHRva2Vu");
    const QByteArray authorization = args.at(6).toLatin1();
    velmora::SetAuthorization(authorization);
    downloader::SetAuthorization(authorization);
    const int account = args.at(7).toInt();
    KxAccountDetails::instance()->setAccountId(account);

    KxCourseDBHelper helper;
    helper.setAccountId(account);
    helper.GetAll();
    KxCourseUpdater updater(account);
    bool synced = false;
    QObject::connect(&updater, &KxCourseUpdater::updatecomplete, [&synced] { synced = true; });
    updater.update();
    if (!waitFor([&synced] { return synced; }))
        return 6;

    const QString step = args.at(8);
    KxCourseModel* model = KxCourseModel::instance();
    int result = 0;
    const auto uploadStatus = [](const KxCourseModel::LessonPtr& lesson) {
        lesson->upload();
        waitFor([&lesson] { return !lesson->transferInProgress(); });
        return lesson->uploadStatus() + QLatin1Char(' ') + lesson->uploadFailure();
    };
    if (step == QLatin1String("sync")) {
        say(QStringLiteral("synced %1").arg(model->rowCount()));
    } else if (step == QLatin1String("send")) {
        QStringList statuses;
        for (int row = 0; row < model->rowCount(); ++row) {
            const auto lesson = model->at(row);
            if (lesson->isPrivate() && (lesson->needUpload() || lesson->onlyInHere()))
                statuses.append(uploadStatus(lesson));
        }
        say(statuses.join(QLatin1Char('|')));
    } else if (step == QLatin1String("show")) {
        QStringList shown;
        for (int row = 0; row < model->rowCount(); ++row) {
            const auto lesson = model->at(row);
            if (lesson->hasReport()) {
                lesson->recordExists(true);
                waitFor([&lesson] { return !lesson->transferInProgress(); });
            }
            shown.append(QStringLiteral("%1=%2")
                             .arg(lesson->courseName())
                             .arg(EvaluationRun::marksHere(lesson->id())));
        }
        std::sort(shown.begin(), shown.end());
        say(shown.join(QLatin1Char('|')));
    } else if (args.size() >= 10) {
        const QUuid id(args.at(9));
        const int row = model->indexOfId(id);
        if (row < 0) {
            say(QStringLiteral("no lesson %1").arg(id.toString()));
            result = 7;
        } else if (step == QLatin1String("delete")) {
            model->removeCourse(model->at(row).data());
            QElapsedTimer timer;
            timer.start();
            // The withdrawal's answer comes back on its own; it is given the time it needs.
            waitFor([] { return false; }, 1500);
            say(model->courseStatus());
        } else if (step == QLatin1String("evaluate")) {
            const auto lesson = model->at(row);
            // As the lesson page opens it before an evaluation: its material comes down first.
            if (!lesson->materialExists())
                waitFor([&lesson] { return !lesson->transferInProgress(); });
            if (!EvaluationRun::finish(*lesson, args.value(10).toInt())) {
                say(QStringLiteral("not finished"));
                result = 8;
            } else {
                say(uploadStatus(lesson));
            }
        } else {
            const auto lesson = model->at(row);
            if (step == QLatin1String("rename"))
                lesson->setCourseName(args.value(10));
            else if (step == QLatin1String("remark"))
                lesson->setRemark(args.value(10));
            else if (step == QLatin1String("append"))
                lesson->setRemark(lesson->remark() + QLatin1Char(' ') + args.value(10));
            lesson->setNeedUpload(true);
            helper.SaveCourse(lesson.data());
            say(uploadStatus(lesson));
        }
    }
    Synch::Fini();
    downloader::Fini();
    velmora::Fini();
    return result;
}
