#include "evaluation/kxlessonevaluationsprovider.h"

#include "core/kxlogwriter.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxrecordfolder.h"
#include "evaluation/kxrecordstore.h"

#include <QFile>
#include <QSet>

namespace {
KXEvaluationModel* watched(KXEvaluationModel* model, QObject* context, std::function<void()> onRecordChanged)
{
    if (onRecordChanged)
        QObject::connect(model, &KXEvaluationModel::recordChanged, context, std::move(onRecordChanged));
    return model;
}
} // namespace

KxLessonEvaluationsProvider::KxLessonEvaluationsProvider()
{
    install(this);
}

KxLessonEvaluationsProvider::~KxLessonEvaluationsProvider()
{
    if (installed() == this)
        install(nullptr);
}

QObject* KxLessonEvaluationsProvider::evaluate(
    const QUuid& lessonId, int creatorId, QObject* context, std::function<void()> onRecordChanged)
{
    auto* model = new KXEvaluationModel(lessonId, creatorId);
    // Listed now, so that the page can turn the decks into pictures before the clock starts.
    model->listCoursewares();
    return watched(model, context, std::move(onRecordChanged));
}

QObject* KxLessonEvaluationsProvider::preview(const QUuid& lessonId, int creatorId,
    const QJsonDocument& record, QObject* context, std::function<void()> onRecordChanged)
{
    auto* model = new KXEvaluationModel(lessonId, creatorId);
    model->FromRecord(record);
    return watched(model, context, std::move(onRecordChanged));
}

void KxLessonEvaluationsProvider::recordDownloaded(QObject* preview)
{
    if (auto* model = qobject_cast<KXEvaluationModel*>(preview))
        model->checkRecordMutiData();
}

bool KxLessonEvaluationsProvider::interrupted(const QUuid& lessonId)
{
    // Only a running record that the lesson's next evaluation goes on with: one that the finished
    // record replaced (a kill ended the finish before it went) is not.
    return !KxRecordStore::takeRunning(lessonId).isEmpty();
}

KxLessonArchives::ZipResult KxLessonEvaluationsProvider::zipFinishedRecord(
    const QString& recordDir, const QString& archive, const char* tag) const
{
    // Not what an evaluation that has not ended keeps, nor what was thrown away. What the record
    // names is read once, before the folder is listed: a board data file or a clip written
    // meanwhile is named by nothing read here. Only the record file itself is ever replaced; a
    // finish that replaced it during the zip leaves an archive that does not match it, which is
    // made again.
    const KxRecordFolder folder(recordDir);
    auto record = KxLessonArchives::ZipResult::Failed;
    for (int round = 0; round < 3; ++round) {
        const QString before = folder.finishedDigest();
        const QSet<QString> finished = folder.finishedRecordFiles();
        record = KxLessonArchives::zipFolder(recordDir, archive, [&finished](const QString& relative) {
            return KxRecordFolder::inRecordArchive(relative, finished);
        });
        if (folder.finishedDigest() == before)
            break;
        logLine(tag, QStringLiteral("the record changed while it was zipped"));
        if (round == 2) {
            QFile::remove(archive);
            record = KxLessonArchives::ZipResult::Failed;
        }
    }
    return record;
}
