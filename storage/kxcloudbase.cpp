#include "storage/kxcloudbase.h"

namespace {
const QString kKeptCopySuffix = QStringLiteral(" (本机副本 ");
}

KxCloudBase::Verdict KxCloudBase::judge(
    bool localChanged, const QDateTime& base, bool cloudAvailable, const QDateTime& cloudTime)
{
    if (!cloudAvailable)
        return localChanged ? Verdict::DeletedInCloud : Verdict::Drop;
    if (!localChanged)
        return Verdict::TakeCloud;
    return changedSince(base, cloudTime) ? Verdict::KeepBoth : Verdict::KeepLocal;
}

bool KxCloudBase::changedSince(const QDateTime& base, const QDateTime& cloudTime)
{
    if (!base.isValid())
        return true;
    // A cloud version without a time cannot be told apart from the base: it is taken as the same.
    return cloudTime.isValid() && cloudTime.toMSecsSinceEpoch() > base.toMSecsSinceEpoch();
}

bool KxCloudBase::recordChangedSince(const QUuid& baseFile, const QUuid& cloudFile)
{
    return !cloudFile.isNull() && cloudFile != baseFile;
}

KxCloudBase::Verdict KxCloudBase::judgeRecord(Verdict lesson, const QUuid& baseFile, const QUuid& cloudFile)
{
    return lesson == Verdict::KeepLocal && recordChangedSince(baseFile, cloudFile) ? Verdict::KeepBoth
                                                                                   : lesson;
}

KxCloudBase::Verdict KxCloudBase::judgeRecord(
    Verdict lesson, const QUuid& baseFile, const QUuid& sentFile, const QUuid& cloudFile)
{
    return !sentFile.isNull() && cloudFile == sentFile ? lesson : judgeRecord(lesson, baseFile, cloudFile);
}

QString KxCloudBase::keptCopyName(const QString& name, const QDateTime& when)
{
    // A copy of a copy is named from the lesson's own name again, and the time of the copy tells
    // copies apart (the cloud refuses a second lesson of one name).
    const int suffix = name.indexOf(kKeptCopySuffix);
    const QString base = suffix > 0 ? name.left(suffix) : name;
    return base + kKeptCopySuffix + when.toString(QStringLiteral("MM-dd HH:mm:ss")) + QLatin1Char(')');
}

QString KxCloudBase::keptCopyNote(const QString& keptName)
{
    return QStringLiteral("云端的版本已在另一处修改, 两份都保留: 云端的版本用原名, 本机的修改另存为《%1》")
        .arg(keptName);
}

QString KxCloudBase::deletedInCloudNote()
{
    return QStringLiteral("这节课已在云端删除, 本机未上传的修改仍保留; 再按一次上传将作为新课程添加");
}

QString KxCloudBase::templateDeletedInCloudNote()
{
    return QStringLiteral("这个模板已在云端删除, 本机未上传的修改仍保留; 再按一次保存将作为新模板添加");
}
