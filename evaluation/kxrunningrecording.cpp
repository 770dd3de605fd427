#include "evaluation/kxrunningrecording.h"

#include "capture/kxcutrecording.h"
#include "core/kxdirhelper.h"
#include "evaluation/kxavrecordmodel.h"
#include "evaluation/kxcliptakeover.h"
#include "lessons/kxlessonpath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {
const QString kFile = QStringLiteral("file");
const QString kBeginTick = QStringLiteral("beginTick");
const QString kMark = QStringLiteral("mark");
} // namespace

QString KxRunningRecording::folder()
{
    return KxDirHelper::dataDir() + QStringLiteral("/TempVideo");
}

void KxRunningRecording::note(const QString& path, int beginTick, const QUuid& mark)
{
    const QFileInfo file(path);
    // Only the name is kept: the file is looked for in the temporary folder alone.
    const bool temporary
        = !path.isEmpty() && QDir::cleanPath(file.absolutePath()) == QDir::cleanPath(folder());
    m_file = temporary ? file.fileName() : QString();
    m_beginTick = temporary ? beginTick : 0;
    m_mark = temporary ? mark : QUuid();
}

void KxRunningRecording::forgetIfTaken()
{
    if (!m_file.isEmpty() && !QFileInfo::exists(folder() + QLatin1Char('/') + m_file))
        clear();
}

QJsonObject KxRunningRecording::toJson() const
{
    if (m_file.isEmpty())
        return {};
    return { { kFile, m_file }, { kBeginTick, m_beginTick }, { kMark, m_mark.toString() } };
}

KxRunningRecording::Recovered KxRunningRecording::recover(const QJsonObject& note, const QString& videoFolder,
    const std::function<KxAVRecordModel*(const QUuid&)>& clipsOf)
{
    const QString name = note.value(kFile).toString();
    if (name.isEmpty())
        return {};
    // The running record lies in the user's own folder, but a lesson folder may have come from
    // elsewhere: the name reaches no file outside the temporary folder.
    if (!KxLessonPath::isPlainName(name) || !name.endsWith(QLatin1String(".mp4")))
        return {};
    const QString cut = folder() + QLatin1Char('/') + name;
    // Under a name of its own: an earlier recovery of the same file that a kill cut short may
    // have left its clip in the video folder already.
    const QString clipName = KxClipTakeover::freeName(
        videoFolder, QFileInfo(name).completeBaseName() + QStringLiteral("-recovered.mp4"));
    const QString plain = folder() + QLatin1Char('/') + clipName;
    double seconds = -1;
    switch (KxCutRecording::recover(cut, plain, &seconds)) {
    case KxCutRecording::Outcome::Missing:
        return { QStringLiteral("中断时的录像找不到了, 没有恢复"), QString() };
    case KxCutRecording::Outcome::Unplayable:
        return { QStringLiteral("中断时的录像没有可播放的内容, 已删除"), QString() };
    case KxCutRecording::Outcome::Failed:
        return { QStringLiteral("中断时的录像没能恢复, 它还在 %1").arg(QDir::toNativeSeparators(cut)),
            QString() };
    case KxCutRecording::Outcome::Recovered:
        break;
    }
    const int length = int(std::lround(seconds));
    KxAVRecordModel* clips = clipsOf(QUuid(note.value(kMark).toString()));
    if (!clips || clips->addAVRecord(plain, note.value(kBeginTick).toInt(), length, 0, 0, 0) != 0) {
        QFile::remove(plain);
        return { QStringLiteral("中断时的录像没能恢复, 它还在 %1").arg(QDir::toNativeSeparators(cut)),
            QString() };
    }
    return { QStringLiteral("中断时的录像已恢复 (%1 秒)").arg(length), cut };
}
