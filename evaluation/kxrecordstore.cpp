#include "evaluation/kxrecordstore.h"

#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "core/kxlogwriter.h"
#include "evaluation/kxrecord.h"
#include "evaluation/kxrecordfolder.h"
#include "evaluation/kxrecordwriter.h"
#include "evaluation/kxrunningsave.h"
#include "lessons/kxcoursedbhelper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace {
int signedInAccount()
{
    return KxAccountDetails::instance()->accountId();
}

void markFinished(const QUuid& courseId, const QString& recordName)
{
    KxCourseDBHelper helper;
    helper.setAccountId(signedInAccount());
    helper.SetRecordFinished(courseId, signedInAccount(), recordName);
}
} // namespace

KxRecordStore::KxRecordStore(const QUuid& courseId)
    : m_courseId(courseId)
    , m_writer(new KxRecordWriter)
    , m_running(std::make_unique<KxRunningSave>(m_writer, nullptr))
{
}

KxRecordStore::~KxRecordStore() = default;

QString KxRecordStore::writeFinished(KxRecordSnapshot snapshot, bool finishing, const QString& recordName)
{
    const QString recordDir = KxDirHelper::recordDir(m_courseId);
    snapshot.recordDir = recordDir;
    const KxRecordWriter::Boards boards = m_writer->writeBoards(snapshot);
    const QSet<QString> clips = KxRecordFolder::clipsOf(snapshot);
    // A record that names a board data file which is not on disk is never committed: the record
    // there stays with every file it names (the earlier contents of the ones that failed).
    QString failure = boards.failure();
    const QByteArray bytes = QJsonDocument(boards.document).toJson(QJsonDocument::Compact);
    // The running record says which record replaces it before that record is committed: after a
    // kill between the commit and its removal it is known as the older one, and never resumed.
    // One that cannot say so fails the finish while it stands (where a folder blocks it, none does).
    const QString running = m_running->folder() + KxDirHelper::runningFileName();
    if (failure.isEmpty() && finishing && !m_running->folder().isEmpty()
        && !m_running->mark(boards.document, KxRecordFolder::digest(bytes), clips)
        && QFileInfo(running).isFile())
        failure = QStringLiteral("写评课进度文件失败: %1").arg(QDir::toNativeSeparators(running));
    const QString recordPath = recordDir + KxDirHelper::recordFileName();
    if (failure.isEmpty() && !KxDirHelper::saveFile(recordPath, bytes))
        failure = QStringLiteral("写评课记录失败: %1").arg(QDir::toNativeSeparators(recordPath));
    if (!failure.isEmpty()) {
        logLine("KXEvaluationModel::saveAll", QStringLiteral("保存到文件失败"));
        if (finishing)
            logLine("KXEvaluationModel::finish", failure);
        return failure;
    }
    if (finishing) {
        m_running->committed();
        markFinished(m_courseId, recordName);
        m_running->end(boards.document, clips);
    }
    return QString();
}

QString KxRecordStore::finishedSummary() const
{
    const QString path = KxDirHelper::recordDir(m_courseId) + KxDirHelper::recordFileName();
    if (!QFileInfo::exists(path))
        return QString();
    QFile file(path);
    QJsonParseError error;
    const QJsonDocument document
        = file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll(), &error) : QJsonDocument();
    const QJsonValue timeLine = document.object().value(QStringLiteral("evaluationRecord"));
    if (!timeLine.isObject())
        return QStringLiteral("记录文件读不出来");
    int marks = 0;
    for (const QJsonValue& record : timeLine.toObject().value(QStringLiteral("records")).toArray()) {
        if (record.toObject().value(QStringLiteral("nodetype")).toInt() == KXRecord::Record)
            ++marks;
    }
    const int seconds = qMax(0, timeLine.toObject().value(QStringLiteral("tickCount")).toInt());
    return QStringLiteral("%1 个标记, 时长 %2:%3")
        .arg(marks)
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QJsonObject KxRecordStore::takeRunning(const QUuid& courseId)
{
    const KxRecordFolder folder(KxDirHelper::recordDir(courseId));
    QJsonObject replacedBy;
    const QJsonObject running = folder.takeRunning(&replacedBy);
    if (!replacedBy.isEmpty()) {
        // The name the finish would have stored with the flag: the lesson's, as the record holds it.
        const QString name = replacedBy.value(QStringLiteral("courseProfile"))
                                 .toObject()
                                 .value(QStringLiteral("courseName"))
                                 .toString();
        KxCourseDBHelper helper;
        helper.setAccountId(signedInAccount());
        bool finished = false;
        if (helper.IsRecordFinished(courseId, signedInAccount(), &finished) == 1 && !finished) {
            logLine("KxRecordStore::takeRunning",
                QStringLiteral("评课记录已保存, 补记本课已评课: %1").arg(courseId.toString()));
            markFinished(courseId, name);
        }
    }
    return running;
}
