// Zips and unzips folders with Packwell and with Info-ZIP's zip (-r -6) and unzip, and prints
// the time ratios (target: Packwell within 1.1 times Info-ZIP) and Packwell's peak memory
// (target: flat, whatever the file sizes and counts). The folders:
//   mix      about 200 MB of mixed files: compressible text, random data, 2,000 files of 20 KB
//   log      one 30 MB log, one 20 MB random file and 1,500 small JSON files
//   lesson   a lesson's record: 10,000 JSON files of 0.2 to 4 KB in 100 folders, two 8 MB files
//
//   bench_packwell [--only NAME] [FOLDER]   works in FOLDER/packwell-bench (default: a
//                                           temporary folder) and removes it afterwards
//
// The two sides take turns, three runs each, and the fastest run of each counts, so that both
// read from a warm page cache and a busy moment of the machine hits both alike.
#include "packwell/packwell.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <sys/resource.h>

namespace {

constexpr qint64 kMiB = 1 << 20;
constexpr int kRuns = 3;
constexpr double kTarget = 1.1;

void writeRandom(const QString& path, qint64 size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray block(int(std::min(size, kMiB) + 3) / 4 * 4, Qt::Uninitialized);
    for (qint64 left = size; left > 0; left -= block.size()) {
        generator.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        file.write(block.constData(), std::min<qint64>(left, block.size()));
    }
}

// Lines of words drawn from a small vocabulary: compresses about as well as lesson JSON.
void writeText(const QString& path, qint64 size, quint32 seed)
{
    static const char* const words[] = { "lesson", "teacher", "student", "activity", "segment", "score",
        "\"name\":", "\"time\":", "{", "}", "[", "]", "evaluation", "seat", "track", "12", "345", "6789" };
    QRandomGenerator generator(seed);
    QByteArray content;
    content.reserve(int(size) + 128);
    while (content.size() < size) {
        for (int i = 0; i < 12; ++i) {
            content += words[generator.bounded(int(sizeof words / sizeof *words))];
            content += ' ';
        }
        content += '\n';
    }
    content.truncate(int(size));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
}

void makeMix(const QString& root)
{
    QDir().mkpath(root + "/text");
    QDir().mkpath(root + "/media");
    for (int i = 0; i < 8; ++i)
        writeText(root + QString("/text/notes%1.json").arg(i), 10 * kMiB, 100 + i);
    for (int i = 0; i < 4; ++i)
        writeRandom(root + QString("/media/clip%1.mp4").arg(i), 20 * kMiB, 200 + i);
    for (int d = 0; d < 20; ++d) {
        const QString folder = root + QString("/pictures/page%1").arg(d);
        QDir().mkpath(folder);
        for (int f = 0; f < 100; ++f) {
            const QString name = folder + QString("/item%1").arg(f);
            if (f % 2)
                writeRandom(name + ".png", 20 * 1024, 1000 + d * 100 + f);
            else
                writeText(name + ".json", 20 * 1024, 1000 + d * 100 + f);
        }
    }
}

void makeLog(const QString& root)
{
    QDir().mkpath(root + "/notes");
    writeText(root + "/main.log", 30 * kMiB, 300);
    writeRandom(root + "/clip.mp4", 20 * kMiB, 301);
    QRandomGenerator sizes(302);
    for (int i = 0; i < 1500; ++i)
        writeText(root + QString("/notes/%1.json").arg(i), 200 + sizes.bounded(3900), 400 + i);
}

void makeLesson(const QString& root)
{
    QRandomGenerator sizes(500);
    for (int d = 0; d < 100; ++d) {
        const QString folder = root + QString("/mutidata/page%1").arg(d);
        QDir().mkpath(folder);
        for (int f = 0; f < 100; ++f)
            writeText(folder + QString("/{%1}.json").arg(d * 100 + f, 8, 10, QLatin1Char('0')),
                200 + sizes.bounded(3900), 600 + d * 100 + f);
    }
    QDir().mkpath(root + "/video");
    writeRandom(root + "/video/clip.mp4", 8 * kMiB, 501);
    writeText(root + "/data.json", 8 * kMiB, 502);
}

bool tool(const QString& program, const QStringList& args, const QString& workDir = {})
{
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.start(program, args);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

using Run = std::function<bool()>;

// Fastest runs of two sides that take turns.
QPair<double, double> bestOfTurns(const Run& ours, const Run& theirs)
{
    double best[2] = { 1e9, 1e9 };
    for (int i = 0; i < kRuns; ++i) {
        for (int side = 0; side < 2; ++side) {
            QElapsedTimer timer;
            timer.start();
            if (!(side == 0 ? ours() : theirs())) {
                std::fprintf(stderr, "a run failed\n");
                std::exit(1);
            }
            best[side] = std::min(best[side], timer.elapsed() / 1000.0);
        }
    }
    return { best[0], best[1] };
}

// Child mode: one Packwell call, then its peak resident size in KiB on stdout.
int childMain(const QStringList& args)
{
    Packwell packwell;
    const bool ok = args.at(2) == "zip"
        ? packwell.ZipDir(args.at(3), args.at(4), {}, {}, {}, nullptr)
        : packwell.UnZipFile(args.at(3), args.at(4), {}, {}, {}, false, nullptr);
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld\n", usage.ru_maxrss);
    return ok ? 0 : 1;
}

long childPeakKiB(const QString& mode, const QString& from, const QString& to)
{
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), { "--child", mode, from, to });
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        return -1;
    return process.readAllStandardOutput().trimmed().toLong();
}

void printRatio(const char* what, const QPair<double, double>& seconds)
{
    const double ratio = seconds.first / seconds.second;
    std::printf("  %-6s packwell %6.2f s, info-zip %6.2f s, ratio %.2f (target <= %.2f)%s\n", what,
        seconds.first, seconds.second, ratio, kTarget, ratio <= kTarget ? "" : "  MISSED");
}

void measure(const QString& work, const QString& name, const std::function<void(const QString&)>& make)
{
    const QString data = work + "/" + name;
    std::printf("%s: making the folder in %s\n", qPrintable(name), qPrintable(data));
    std::fflush(stdout);
    make(data);
    const QString ours = work + "/packwell.zip";
    const QString theirs = work + "/infozip.zip";
    const QString out = work + "/out";
    Packwell packwell;
    const auto zip = bestOfTurns([&] { return packwell.ZipDir(data, ours, {}, {}, {}, nullptr); },
        [&] {
            QFile::remove(theirs);
            return tool("zip", { "-q", "-r", "-6", theirs, "." }, data);
        });
    // Both unpack the same archive into a folder that does not exist yet.
    const auto unzip = bestOfTurns(
        [&] {
            QDir(out).removeRecursively();
            return packwell.UnZipFile(theirs, out, {}, {}, {}, false, nullptr);
        },
        [&] {
            QDir(out).removeRecursively();
            return tool("unzip", { "-q", "-o", theirs, "-d", out });
        });
    std::printf("  archive sizes: packwell %.1f MB, info-zip %.1f MB\n", QFileInfo(ours).size() / 1e6,
        QFileInfo(theirs).size() / 1e6);
    printRatio("zip", zip);
    printRatio("unzip", unzip);
    QDir(out).removeRecursively();
    std::printf("  peak memory: zip %ld KiB, unzip %ld KiB\n", childPeakKiB("zip", data, ours),
        childPeakKiB("unzip", theirs, out));
    std::fflush(stdout);
    QDir(out).removeRecursively();
    QDir(data).removeRecursively();
    QFile::remove(ours);
    QFile::remove(theirs);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() == 5 && args.at(1) == "--child")
        return childMain(args);
    QString only;
    if (args.size() > 2 && args.at(1) == "--only") {
        only = args.at(2);
        args.erase(args.begin() + 1, args.begin() + 3);
    }

    QTemporaryDir temp;
    // Only this sub-folder is ever removed, also in a folder the caller names.
    const QString work = (args.size() > 1 ? args.at(1) : temp.path()) + "/packwell-bench";
    QDir(work).removeRecursively();
    QDir().mkpath(work);

    const QList<QPair<QString, std::function<void(const QString&)>>> folders { { "mix", makeMix },
        { "log", makeLog }, { "lesson", makeLesson } };
    for (const auto& folder : folders) {
        if (only.isEmpty() || only == folder.first)
            measure(work, folder.first, folder.second);
    }

    if (only.isEmpty() || only == "single") {
        // Peak memory for one file of 8 MiB and one of 256 MiB.
        for (const qint64 size : { 8 * kMiB, 256 * kMiB }) {
            const QString folder = work + QString("/single%1").arg(size);
            QDir().mkpath(folder);
            writeRandom(folder + "/clip.mp4", size, 7);
            const long zipKiB = childPeakKiB("zip", folder, folder + ".zip");
            const long unzipKiB = childPeakKiB("unzip", folder + ".zip", folder + "-out");
            std::printf("peak memory, one %4lld MiB file: zip %ld KiB, unzip %ld KiB\n", size / kMiB, zipKiB,
                unzipKiB);
        }
    }
    QDir(work).removeRecursively();
    return 0;
}
