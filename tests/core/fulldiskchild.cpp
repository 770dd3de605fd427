// Runs one of the program's file writers on a really full file system: a small tmpfs mounted in a
// mount namespace of this process's own, so that nothing outside it sees the mount.
//   velmora_fulldiskchild KIND [SOURCE]
// KIND is one of record, board, template, account, clip, slide, link. The writer first saves a
// small old version (or, for slides, old pictures are planted; for link, the record's name is made
// a link to SOURCE), the file system is then filled up to 8 KiB, and the writer saves a new version
// larger than that. SOURCE is the clip to take over, the deck to convert, or the link's target,
// all outside the full file system. Prints one line:
//   "returned=<0|1> intact=<0|1> leftovers=<names>" and exits 0, or exits 77 with the reason
// when the mount is refused (no root, no namespaces), 2 on a usage error.
#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "evaluation/kxboarddataserializationhelper.h"
#include "evaluation/kxcliptakeover.h"
#include "slidegrab/slidegrab.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSettings>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

namespace {

constexpr qint64 kFreeBytes = 8 * 1024;
// Larger than what is left free, smaller than QSaveFile's own 16 KiB buffer: the size at which
// a bare QSaveFile committed a file cut to what fit.
constexpr int kNewBytes = 12158;
const QUuid kLesson(QStringLiteral("{6b1f3f8e-4f0a-4c11-9d5e-0c2b8a7e3d41}"));
const QUuid kItem(QStringLiteral("{0d7a4c52-93b8-4f6e-a1c0-5e2f8b9d7a63}"));

int refuse(const char* what)
{
    std::printf("skip: %s: %s\n", what, std::strerror(errno));
    return 77;
}

// Fills the file system of `folder` until `kFreeBytes` are left.
bool fill(const QString& folder)
{
    return TestSupport::leaveFree(folder, kFreeBytes);
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString jsonText(int bytes)
{
    return QString(bytes, QLatin1Char('n'));
}

QJsonDocument documentOf(int bytes)
{
    return QJsonDocument(QJsonObject { { QStringLiteral("text"), jsonText(bytes) } });
}

// Every file under the root but the filler and `expected`, relative to the root.
QStringList othersUnder(const QString& root, const QStringList& expected)
{
    QStringList others;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(root).relativeFilePath(path);
        // The log tells of the failure, on the full disk too.
        if (name != QLatin1String("filler") && !name.startsWith(QLatin1String("log/"))
            && !expected.contains(path))
            others.append(name);
    }
    return others;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    if (::unshare(CLONE_NEWNS) != 0)
        return refuse("unshare");
    // Mounts made here stay here.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return refuse("private mounts");

    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("velmora-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("fulldiskchild"));
    const QString kind = app.arguments().at(1);
    const QString root = KxDirHelper::dataDir();
    if (!QDir().mkpath(root))
        return 2;
    if (::mount("tmpfs", QFile::encodeName(root).constData(), "tmpfs", 0, "size=256k,mode=0700") != 0)
        return refuse("tmpfs");
    KxDirHelper::setAccountId(7);

    // path -> old bytes: what must still be there after the failed write.
    QMap<QString, QByteArray> old;
    bool returned = false;
    if (kind == QLatin1String("record") || kind == QLatin1String("template")) {
        const QString folder = kind == QLatin1String("record") ? KxDirHelper::recordDir(kLesson)
                                                               : KxDirHelper::seatsTableDir(kLesson);
        const QString name = kind == QLatin1String("record") ? QStringLiteral("data") : kItem.toString();
        if (!KxDirHelper::saveJson(name, documentOf(40), folder) || !fill(root))
            return 2;
        old.insert(folder + name + QStringLiteral(".json"), documentOf(40).toJson(QJsonDocument::Compact));
        returned = KxDirHelper::saveJson(name, documentOf(kNewBytes), folder);
    } else if (kind == QLatin1String("link")) {
        if (argc < 3)
            return 2;
        const QString folder = KxDirHelper::recordDir(kLesson);
        const QString path = folder + QStringLiteral("data.json");
        const QString target = QString::fromLocal8Bit(argv[2]);
        if (!QFile::link(target, path) || !fill(root))
            return 2;
        // Read through the link: its target's bytes.
        old.insert(path, bytesOf(path));
        returned = KxDirHelper::saveJson(QStringLiteral("data"), documentOf(kNewBytes), folder)
            || QFileInfo(path).symLinkTarget() != target;
    } else if (kind == QLatin1String("board")) {
        KXBoardDataSerializationHelper::toJson(kLesson, kItem, jsonText(40), nullptr, nullptr, nullptr);
        const QString path = KXBoardDataSerializationHelper::filePath(kLesson, kItem);
        old.insert(path, bytesOf(path));
        if (!fill(root))
            return 2;
        KXBoardDataSerializationHelper::toJson(
            kLesson, kItem, jsonText(kNewBytes), nullptr, nullptr, nullptr);
        returned = bytesOf(path) != old.value(path);
    } else if (kind == QLatin1String("account")) {
        KxAccountDetails& details = *KxAccountDetails::instance();
        details.setAccount(QStringLiteral("teacher"));
        if (!details.Save())
            return 2;
        old.insert(KxAccountDetails::filePath(), bytesOf(KxAccountDetails::filePath()));
        if (!fill(root))
            return 2;
        details.setAbout(jsonText(kNewBytes));
        returned = details.Save();
    } else if (kind == QLatin1String("clip")) {
        // A clip is copied in; its source lies outside the full file system.
        if (argc < 3)
            return 2;
        const QString source = QString::fromLocal8Bit(argv[2]);
        if (!fill(root))
            return 2;
        const QString target = KxDirHelper::videoDir(kLesson) + QStringLiteral("clip.mp4");
        returned = KxClipTakeover::copyNew(source, target) || QFileInfo::exists(target);
    } else if (kind == QLatin1String("slide")) {
        if (argc < 3)
            return 2;
        const QString pictures = root + QStringLiteral("/pictures");
        QDir().mkpath(pictures);
        for (int n = 1; n <= 3; ++n) {
            const QString path = QStringLiteral("%1/幻灯片%2.JPG").arg(pictures).arg(n);
            const QByteArray bytes = QByteArrayLiteral("an earlier picture ") + QByteArray::number(n);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                return 2;
            old.insert(path, bytes);
        }
        if (!fill(root))
            return 2;
        QSettings().setValue(QStringLiteral("slidegrab/timeoutMs"), 120000);
        const int result = SlideGrab(argv[2], QFile::encodeName(pictures).constData());
        std::printf("slidegrab=%d\n", result);
        returned = result != SLIDEGRAB_E_WRITE;
    } else {
        return 2;
    }

    bool intact = true;
    for (auto it = old.cbegin(); it != old.cend(); ++it) {
        QFile file(it.key());
        intact = intact && file.open(QIODevice::ReadOnly) && file.readAll() == it.value();
    }
    const QStringList others = othersUnder(root, old.keys());
    std::printf("returned=%d intact=%d leftovers=%s\n", returned ? 1 : 0, intact ? 1 : 0,
        qUtf8Printable(others.join(QLatin1Char(','))));
    return 0;
}
