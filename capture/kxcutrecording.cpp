/*
 * Turns a cut-off recording into a plain clip by remuxing it and then reading the length back from
 * the new file, so a copy counts as recovered only when its duration can be read.
 */
#include "capture/kxcutrecording.h"

#include "capstan/capstan.h"
#include "capture/kxmediaduration.h"
#include "core/kxlogwriter.h"

#include <QFile>
#include <QFileInfo>

KxCutRecording::Outcome KxCutRecording::recover(const QString& cut, const QString& plain, double* seconds)
{
    *seconds = -1;
    if (!QFileInfo(cut).isFile())
        return Outcome::Missing;
    const int result = CapstanRemuxToPlain(cut.toUtf8().constData(), plain.toUtf8().constData());
    if (result == Windlass::kCapstanNothingPlayable) {
        QFile::remove(cut);
        logLine("KxCutRecording::recover", QStringLiteral("中断的录像没有可播放的内容, 删除了: %1").arg(cut));
        return Outcome::Unplayable;
    }
    const double length = result == 0 ? KxMediaDuration::seconds(plain) : -1;
    if (length < 0) {
        // A copy was made but tells no duration: with result 0 and length -1 it goes, so that
        // Failed leaves no new file.
        if (result == 0)
            QFile::remove(plain);
        logLine(
            "KxCutRecording::recover", QStringLiteral("中断的录像没能恢复 (%1): %2").arg(result).arg(cut));
        return Outcome::Failed;
    }
    *seconds = length;
    logLine("KxCutRecording::recover",
        QStringLiteral("恢复了中断的录像 (%1 秒): %2 -> %3").arg(length).arg(cut, plain));
    return Outcome::Recovered;
}
