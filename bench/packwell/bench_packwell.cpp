// Zips and unzips one folder of about 200 MB of mixed files (compressible text, random data,
// many small files) with Packwell and with Info-ZIP's zip and unzip, and prints the time ratios
// (target: Packwell within 1.2 times Info-ZIP) and Packwell's peak memory for a small and a
// large single file (target: the same, whatever the file size).
//
//   bench_packwell [FOLDER]   works in FOLDER/packwell-bench (default: a temporary folder) and
//                             removes it afterwards
//
// Each side runs twice and its faster run counts, so that both read from a warm page cache.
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

void writeRandom(const QString& path, qint64 size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray block(int(kMiB), Qt::Uninitialized);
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
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray line;
    qint64 written = 0;
    while (written < size) {
        line.clear();
        for (int i = 0; i < 12; ++i) {
            line += words[generator.bounded(int(sizeof words / sizeof *words))];
            line += ' ';
        }
        line += '\n';
        written += file.write(line);
    }
}

void makeFolder(const QString& root)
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

double bestSeconds(const std::function<bool()>& run)
{
    double best = 1e9;
    for (int i = 0; i < 2; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!run()) {
            std::fprintf(stderr, "a run failed\n");
            std::exit(1);
        }
        best = std::min(best, timer.elapsed() / 1000.0);
    }
    return best;
}

bool tool(const QString& program, const QStringList& args, const QString& workDir = {})
{
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.start(program, args);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args.at(1) == "--child")
        return childMain(args);

    QTemporaryDir temp;
    // Only this sub-folder is ever removed, also in a folder the caller names.
    const QString work = (args.size() > 1 ? args.at(1) : temp.path()) + "/packwell-bench";
    const QString data = work + "/data";
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    std::printf("making about 200 MB of mixed files in %s\n", qPrintable(data));
    makeFolder(data);

    const QString ours = work + "/packwell.zip";
    const QString theirs = work + "/infozip.zip";
    Packwell packwell;
    const double zipOurs = bestSeconds([&] { return packwell.ZipDir(data, ours, {}, {}, {}, nullptr); });
    const double zipTheirs = bestSeconds([&] {
        QFile::remove(theirs);
        return tool("zip", { "-q", "-r", theirs, "." }, data);
    });
    // Both unpack the same archive.
    const double unzipOurs = bestSeconds([&] {
        QDir(work + "/out").removeRecursively();
        return packwell.UnZipFile(theirs, work + "/out", {}, {}, {}, false, nullptr);
    });
    const double unzipTheirs = bestSeconds([&] {
        QDir(work + "/out").removeRecursively();
        return tool("unzip", { "-q", "-o", theirs, "-d", work + "/out" });
    });

    std::printf("archive sizes: packwell %.1f MB, info-zip %.1f MB\n", QFileInfo(ours).size() / 1e6,
        QFileInfo(theirs).size() / 1e6);
    std::printf("zip:   packwell %6.2f s, info-zip %6.2f s, ratio %.2f (target <= 1.20)\n", zipOurs,
        zipTheirs, zipOurs / zipTheirs);
    std::printf("unzip: packwell %6.2f s, info-zip %6.2f s, ratio %.2f (target <= 1.20)\n", unzipOurs,
        unzipTheirs, unzipOurs / unzipTheirs);

    // Peak memory for one file of 8 MiB and one of 256 MiB.
    for (const qint64 size : { 8 * kMiB, 256 * kMiB }) {
        const QString folder = work + QString("/single%1").arg(size);
        QDir().mkpath(folder);
        writeRandom(folder + "/clip.mp4", size, 7);
        const long zipKiB = childPeakKiB("zip", folder, folder + ".zip");
        const long unzipKiB = childPeakKiB("unzip", folder + ".zip", folder + "-out");
        std::printf(
            "peak memory, one %4lld MiB file: zip %ld KiB, unzip %ld KiB\n", size / kMiB, zipKiB, unzipKiB);
    }
    QDir(work).removeRecursively();
    return 0;
}
