// A colleague's machine for the sharing road: its own data folder (given by the caller's
// environment), the program's root model against the emulator at the given port. It signs in with
// the account name and password through the account manager, waits for the first lesson and
// message synchronisations of the account, opens the lesson of the given id from the lesson list
// (downloading and unpacking it) and prints one JSON object on stdout:
//
//     {"dataDir": "...", "lessons": [{"id", "name", "isPrivate", "creatorId", "creatorName"}],
//      "messages": [{"guid", "title", "content", "appendId", "appendGuid"}],
//      "open": {"state", "files": {"material/...": "<Base64>", "record/...": "<Base64>"},
//               "previewed": bool}}
//
// Exit codes: 0 done, 2 bad arguments, 3 the cloud libraries did not start, 4 no sign-in, 5 no
// synchronisation, 6 the lesson is not listed, 7 the opening did not end.

#include "account/kxaccountmanagermodel.h"
#include "account/kxmessageupdater.h"
#include "app/kxhomepageviewmodel.h"
#include "app/kxmainmodel.h"
#include "app/registerqmltypes.h"
#include "core/kxdirhelper.h"
#include "core/kxqmlcontext.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxlessonevaluationsprovider.h"
#include "lessonfolderfiles.h"
#include "lessons/kxcoursedetails.h"
#include "lessons/kxcoursemodel.h"
#include "lessons/kxcoursesortfilterproxymodel.h"
#include "lessons/kxcourseupdater.h"
#include "platform/cirrolink/cirrolink.h"
#include "platform/cloudtrust/cloudtrust.h"
#include "platform/downloader/downloader.h"
#include "platform/synch/synch.h"

#include <QAbstractItemModel>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QTextStream>

#include <cstdio>
#include <functional>

namespace {
// The lessons open their evaluations and archive their records through it.
const KxLessonEvaluationsProvider g_evaluations;
} // namespace

namespace {

// Runs the event loop until the condition holds; false when the time ran out first.
bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

QJsonObject lessonJson(const KxCourseDetails* lesson)
{
    return { { "id", lesson->id().toString() }, { "name", lesson->courseName() },
        { "isPrivate", lesson->isPrivate() }, { "creatorId", lesson->creatorId() },
        { "creatorName", lesson->creatorName() } };
}

QJsonArray messagesJson(const QAbstractItemModel* messages)
{
    const QHash<int, QByteArray> roles = messages->roleNames();
    const auto role = [&](const QByteArray& name) { return roles.key(name, -1); };
    QJsonArray out;
    for (int row = 0; row < messages->rowCount(); ++row) {
        const QModelIndex at = messages->index(row, 0);
        out.append(QJsonObject { { "guid", at.data(role("guid")).toString() },
            { "title", at.data(role("title")).toString() },
            { "content", at.data(role("content")).toString() },
            { "appendId", at.data(role("appendid")).toInt() },
            { "appendGuid", at.data(role("appendguid")).toString() } });
    }
    return out;
}

QJsonObject lessonFiles(const QUuid& id)
{
    QJsonObject files;
    const QMap<QString, QByteArray> found = lessonFolderFiles(id);
    for (auto it = found.begin(); it != found.end(); ++it)
        files.insert(it.key(), QString::fromLatin1(it.value().toBase64()));
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 7)
        return 2; // appDir port account password accountId lessonId
    KxDirHelper::setApplicationDirForTesting(args.at(1));
    const QString address = QStringLiteral("http://127.0.0.1:") + args.at(2);
    Synch::Init();
    const QList<QSslCertificate> certificate = cloudtrust::fromPem(qgetenv("VELMORA_TEST_CERTIFICATE"));
    if (!velmora::Init(QStringLiteral("127.0.0.1"), args.at(2).toInt(), certificate)
        || !velmora::SetAppToken("dGVzdHRva2Vu")
        || downloader::Init(KxDirHelper::downloaderDir(), address, certificate) != 0)
        return 3;
    downloader::SetAppToken("dGVzdHRva2Vu");
    const int accountId = args.at(5).toInt();
    const QUuid lessonId(args.at(6));

    registerQmlTypes();
    int code = 0;
    QJsonObject report { { "dataDir", KxDirHelper::dataDir() } };
    {
        QQmlEngine engine;
        KxQmlContext::setEngine(&engine);
        // The first round of each updater, counted from the sign-in on.
        bool lessonsSynced = false;
        bool messagesSynced = false;
        QObject::connect(KxCourseUpdater::instance(accountId).data(), &KxCourseUpdater::updatecomplete, &app,
            [&] { lessonsSynced = true; });
        QObject::connect(KxMessageUpdater::instance(accountId).data(), &KxMessageUpdater::synccomplete, &app,
            [&] { messagesSynced = true; });

        KxMainModel model(&app);
        model.init();
        bool signedIn = false;
        QObject::connect(model.accountManager(), &KxAccountManagerModel::loginSuccess, &app,
            [&](int id) { signedIn = id == accountId; });
        // The sign-in page sets the fields, then signs in with them.
        model.accountManager()->setAccount(args.at(3));
        model.accountManager()->setPassword(args.at(4));
        model.accountManager()->login(args.at(3), args.at(4));
        if (!runUntil([&] { return signedIn; }, 60000))
            code = 4;
        else if (!runUntil([&] { return lessonsSynced && messagesSynced; }, 60000))
            code = 5;

        KxCourseDetails* lesson = nullptr;
        if (code == 0) {
            QJsonArray lessons;
            QAbstractItemModel* list = model.homePage()->getCourseModel();
            for (int row = 0; row < list->rowCount(); ++row) {
                auto* listed = list->index(row, 0).data(257).value<KxCourseDetails*>();
                lessons.append(lessonJson(listed));
                if (listed->id() == lessonId)
                    lesson = listed;
            }
            report.insert("lessons", lessons);
            report.insert("messages",
                messagesJson(static_cast<QAbstractItemModel*>(model.homePage()->getMessageModel())));
            if (!lesson)
                code = 6;
        }
        if (lesson) {
            // Opening the lesson as the lesson page does: the record is fetched and previewed.
            lesson->recordExists(false);
            const auto ended = [&] {
                return !lesson->transferInProgress()
                    && lesson->uploadState() != KxCourseDetails::kDownloadIng;
            };
            if (!runUntil(ended, 60000))
                code = 7;
            KXEvaluationModel* preview
                = qobject_cast<KXEvaluationModel*>(KxCourseDetails::publishedEvaluationModel());
            report.insert("open",
                QJsonObject { { "state", lesson->uploadState() }, { "files", lessonFiles(lessonId) },
                    { "previewed", preview != nullptr && preview->recordCount() > 0 } });
        }
        KxCourseDetails::PublishEvaluationModel(nullptr);
        model.accountManager()->logout();
    }
    QTextStream(stdout) << QJsonDocument(report).toJson(QJsonDocument::Compact) << '\n';
    downloader::Fini();
    velmora::Fini();
    Synch::Fini();
    return code;
}
