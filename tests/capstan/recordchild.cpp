// A recorder in a process of its own, for the tests of what a killed or starved recording leaves.
//   capstan_recordchild record PATH WIDTH HEIGHT
//     records PATH until it is killed; prints "recording" once the recorder has started.
//   capstan_recordchild fulldisk FOLDER OUT
//     mounts a small tmpfs on FOLDER in a mount namespace of its own, records 8 s into
//     FOLDER/clip.mp4, pauses, fills the file system up to half the file's size and stops, so
//     that the final copy into a plain MP4 finds the disk full. Copies FOLDER/clip.mp4 to OUT
//     (outside the tmpfs, which goes with the process) and prints "left=<names in FOLDER>".
//     Exits 77 with the reason when the mount is refused (no root, no namespaces).
// Exits 2 on a usage error or a failed open.
#include "capstan/capstan.h"
#include "recordingdriver.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

namespace {

int refuse(const char* what)
{
    std::printf("skip: %s: %s\n", what, std::strerror(errno));
    return 77;
}

int record(const QString& path, int width, int height)
{
    Windlass::Capstan* recorder = CreateCapstan();
    if (!recorder || recorder->Open(width, height, path.toUtf8().constData()) != 0)
        return 2;
    RecordingDriver driver;
    driver.start(recorder);
    std::printf("recording\n");
    std::fflush(stdout);
    for (;;)
        driver.feed(recorder, 1000);
}

int fullDisk(const QString& folder, const QString& out)
{
    if (::unshare(CLONE_NEWNS) != 0)
        return refuse("unshare");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return refuse("private mounts");
    if (!QDir().mkpath(folder))
        return 2;
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=4m,mode=0700") != 0)
        return refuse("tmpfs");
    const QString clip = folder + QStringLiteral("/clip.mp4");
    Windlass::Capstan* recorder = CreateCapstan();
    if (!recorder || recorder->Open(640, 360, clip.toUtf8().constData()) != 0)
        return 2;
    RecordingDriver driver;
    driver.start(recorder);
    driver.feed(recorder, 8000);
    driver.pause(recorder);
    // What the last fragment and the trailer add fits; a second copy of the file does not.
    if (!TestSupport::leaveFree(folder, QFile(clip).size() / 2))
        return 2;
    driver.stop(recorder);
    recorder->Release();
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    left.removeAll(QStringLiteral("filler"));
    QFile::remove(out);
    if (!QFile::copy(clip, out))
        return 2;
    std::printf("left=%s\n", qPrintable(left.join(QLatin1Char(','))));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 5 && arguments.at(1) == QLatin1String("record"))
        return record(arguments.at(2), arguments.at(3).toInt(), arguments.at(4).toInt());
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String("fulldisk"))
        return fullDisk(arguments.at(2), arguments.at(3));
    return 2;
}
