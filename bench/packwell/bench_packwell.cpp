// Zips and unzips folders with Packwell and with Info-ZIP's zip (-r -6) and unzip, and prints
// the time ratios (targets: zipping within 0.8 times Info-ZIP, unzipping within 0.9 times) beside
// the medians they come from, the archive sizes, and Packwell's peak memory
// (target: flat, whatever the file sizes and counts). The folders:
//   mix      about 200 MB of mixed files: compressible text, random data, 2,000 files of 20 KB
//   log      one 30 MB log, one 20 MB random file and 1,500 small JSON files
//   lesson   a lesson's record with its media, about 90 MB: 10,000 JSON files of 0.2 to 4 KB in
//            100 folders, the record file of 8 MB, a 32 MB recording (.mp4), 20 photos (.jpg,
//            200 KB) and 20 board pictures (.png, 100 KB); the media are random bytes behind
//            their format's magic, as compressed data looks to deflate
//   flat     peak memory for lesson-shaped folders of 1,000 and 10,000 files, and for one file
//            of 8 MiB and one of 256 MiB
//   syncs    the fsync, fdatasync and rename calls of a zip of a lesson of 1,000 and of 10,000
//            files, counted by strace -f -c, and their order: the archive's data is synced before
//            the rename and the folder after it, once per archive (target: the same counts for
//            both lessons)
//
//   bench_packwell [--only NAME] [--rounds N] [FOLDER]   works in FOLDER/packwell-bench
//                                           (default: a temporary folder) and removes it afterwards
//   bench_packwell --make lesson FOLDER     only makes the lesson folder (for timing by other means)
//
// The machine is shared, so the two sides run side by side: each round runs both, in turns that
// swap who goes first (A B, B A, ...), and the median of each side's rounds counts (5 rounds by
// default), beside the median of the ratios of each round's pair. The load average before and
// after each measurement is printed beside it. Every Packwell call runs
// in a fresh process, as Info-ZIP does, so that no earlier call has shaped its heap; its time is
// that of the call alone. Removing what a run left (the old output folder) happens before the
// clock starts.
#include "packwell/packwell.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr qint64 kMiB = 1 << 20;
constexpr double kZipTarget = 0.8;
constexpr double kUnzipTarget = 0.9;
int rounds = 5;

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

// A compressed file as deflate sees it: its format's magic, then random bytes.
void writeMedia(const QString& path, const QByteArray& magic, qint64 size, quint32 seed)
{
    writeRandom(path, size, seed);
    QFile file(path);
    file.open(QIODevice::ReadWrite);
    file.write(magic);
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

// `files` small files in 100 folders, and the two large ones.
void makeLessonOf(const QString& root, int files)
{
    QRandomGenerator sizes(500);
    for (int d = 0; d < 100; ++d) {
        const QString folder = root + QString("/mutidata/page%1").arg(d);
        QDir().mkpath(folder);
        for (int f = 0; f < files / 100; ++f)
            writeText(folder + QString("/{%1}.json").arg(d * 100 + f, 8, 10, QLatin1Char('0')),
                200 + sizes.bounded(3900), 600 + d * 100 + f);
    }
    QDir().mkpath(root + "/video");
    writeMedia(root + "/video/clip.mp4",
        QByteArray("\0\0\0\x20"
                   "ftypisom",
            12),
        32 * kMiB, 501);
    writeText(root + "/data.json", 8 * kMiB, 502);
    QDir().mkpath(root + "/pictures");
    for (int i = 0; i < 20; ++i) {
        writeMedia(root + QString("/pictures/shot%1.jpg").arg(i), QByteArray("\xff\xd8\xff\xe0", 4),
            200 * 1024, 700 + i);
        writeMedia(root + QString("/pictures/board%1.png").arg(i), QByteArray("\x89PNG\r\n\x1a\n", 8),
            100 * 1024, 800 + i);
    }
}

void makeLesson(const QString& root)
{
    makeLessonOf(root, 10000);
}

// Runs a program to its end; its wall-clock seconds, or -1 when it failed.
double timedTool(const QString& program, const QStringList& args, const QString& workDir = {})
{
    QProcess process;
    process.setWorkingDirectory(workDir);
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    const bool ok = process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    return ok ? timer.nsecsElapsed() / 1e9 : -1;
}

// The peak resident size of this process in KiB, -1 when unknown. Not getrusage: its maximum
// survives exec, so a child would report at least the size of the bench that started it.
long peakResidentKiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Child mode: one Packwell call in a process of its own, as the program's task would make it on
// a heap that no earlier call shaped; prints the call's seconds and the peak resident size in KiB.
int childMain(const QStringList& args)
{
    Packwell packwell;
    QElapsedTimer timer;
    timer.start();
    const bool ok = args.at(2) == "zip"
        ? packwell.ZipDir(args.at(3), args.at(4), {}, {}, {}, nullptr)
        : packwell.UnZipFile(args.at(3), args.at(4), {}, {}, {}, false, nullptr);
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("%.6f %ld\n", seconds, peakResidentKiB());
    return ok ? 0 : 1;
}

struct ChildRun {
    double seconds = -1;
    long peakKiB = -1;
};

ChildRun runChild(const QString& mode, const QString& from, const QString& to)
{
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), { "--child", mode, from, to });
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return {};
    const QList<QByteArray> fields = process.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 2)
        return {};
    return { fields.at(0).toDouble(), fields.at(1).toLong() };
}

long childPeakKiB(const QString& mode, const QString& from, const QString& to)
{
    return runChild(mode, from, to).peakKiB;
}

// One side of a measurement: `prepare` runs before the clock starts, `run` gives the seconds
// of one run, or a negative value when it failed.
struct Side {
    std::function<void()> prepare;
    std::function<double()> run;
};

struct Figures {
    double ours = 0;
    double theirs = 0;
    double pairRatio = 0; // the median of each round's ours / theirs
    QByteArray loadBefore;
    QByteArray loadAfter;
};

// The three load averages of /proc/loadavg.
QByteArray loadAverage()
{
    QFile file("/proc/loadavg");
    if (!file.open(QIODevice::ReadOnly))
        return "?";
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() < 3 ? QByteArray("?") : fields.mid(0, 3).join(' ');
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Medians of two sides that take turns; who goes first swaps every round.
Figures medianOfTurns(const Side& ours, const Side& theirs)
{
    Figures figures;
    figures.loadBefore = loadAverage();
    std::vector<double> seconds[2];
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const int side = (round + turn) % 2;
            const Side& which = side == 0 ? ours : theirs;
            if (which.prepare)
                which.prepare();
            const double taken = which.run();
            if (taken < 0) {
                std::fprintf(stderr, "a run failed\n");
                std::exit(1);
            }
            seconds[side].push_back(taken);
        }
    }
    figures.ours = median(seconds[0]);
    figures.theirs = median(seconds[1]);
    std::vector<double> ratios;
    for (size_t i = 0; i < seconds[0].size(); ++i)
        ratios.push_back(seconds[0][i] / seconds[1][i]);
    figures.pairRatio = median(ratios);
    figures.loadAfter = loadAverage();
    return figures;
}

void printRatio(const char* what, const Figures& figures, double target)
{
    const double ratio = figures.pairRatio;
    std::printf(
        "  %-6s packwell %6.3f s, info-zip %6.3f s (medians), ratio %.2f (median of pairs; of medians "
        "%.2f; target <= %.2f)%s   load %s -> %s\n",
        what, figures.ours, figures.theirs, ratio, figures.ours / figures.theirs, target,
        ratio <= target ? "" : "  MISSED", figures.loadBefore.constData(), figures.loadAfter.constData());
}

// The sync and rename calls of one Packwell zip in a process of its own, as strace counts them
// (-f -c) and in the order it sees them.
void printSyncs(const QString& work)
{
    for (const int files : { 1000, 10000 }) {
        const QString folder = work + QString("/syncs%1").arg(files);
        makeLessonOf(folder, files);
        const QString counts = work + "/syncs.count";
        const QString order = work + "/syncs.order";
        const QStringList child { QCoreApplication::applicationFilePath(), "--child", "zip", folder,
            folder + ".zip" };
        const QString calls = "trace=fsync,fdatasync,rename";
        for (const QStringList& trace : { QStringList { "-f", "-c", "-e", calls, "-o", counts },
                 QStringList { "-f", "-e", calls, "-o", order } }) {
            QProcess strace;
            strace.setStandardOutputFile(QProcess::nullDevice());
            strace.start("strace", trace + child);
            strace.waitForFinished(-1);
        }
        QFile countFile(counts);
        QFile orderFile(order);
        if (!countFile.open(QIODevice::ReadOnly) || !orderFile.open(QIODevice::ReadOnly)) {
            std::printf("syncs: strace is not there or failed\n");
            return;
        }
        QMap<QByteArray, int> byCall { { "fdatasync", 0 }, { "fsync", 0 }, { "rename", 0 } };
        for (const QByteArray& line : countFile.readAll().split('\n')) {
            const QList<QByteArray> cols = line.simplified().split(' ');
            // "% time seconds usecs/call calls [errors] syscall"
            if (cols.size() >= 5 && byCall.contains(cols.last()))
                byCall[cols.last()] = cols.at(3).toInt();
        }
        QByteArrayList sequence;
        for (const QByteArray& line : orderFile.readAll().split('\n')) {
            for (const char* call : { "fdatasync(", "fsync(", "rename(" }) {
                if (line.contains(call) && !line.contains("resumed>"))
                    sequence.append(QByteArray(call).chopped(1));
            }
        }
        std::printf("syncs, lesson of %5d files: fdatasync %d, fsync %d, rename %d; in order: %s\n", files,
            byCall.value("fdatasync"), byCall.value("fsync"), byCall.value("rename"),
            sequence.join(" -> ").constData());
        std::fflush(stdout);
        QDir(folder).removeRecursively();
        QFile::remove(folder + ".zip");
    }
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
    long zipPeak = 0;
    long unzipPeak = 0;
    // The highest peak of all runs counts.
    const auto ourRun = [](long& peak, const QString& mode, const QString& from, const QString& to) {
        const ChildRun run = runChild(mode, from, to);
        peak = std::max(peak, run.peakKiB);
        return run.seconds;
    };
    const Figures zip = medianOfTurns({ {}, [&] { return ourRun(zipPeak, "zip", data, ours); } },
        { [&] { QFile::remove(theirs); },
            [&] {
                return timedTool("zip", { "-q", "-r", "-6", theirs, "." }, data);
            } });
    // Both unpack the same archive into a folder that does not exist yet.
    const auto clearOut = [&] { QDir(out).removeRecursively(); };
    const Figures unzip = medianOfTurns({ clearOut, [&] { return ourRun(unzipPeak, "unzip", theirs, out); } },
        { clearOut, [&] {
             return timedTool("unzip", { "-q", "-o", theirs, "-d", out });
         } });
    std::printf("  archive sizes: packwell %.1f MB, info-zip %.1f MB\n", QFileInfo(ours).size() / 1e6,
        QFileInfo(theirs).size() / 1e6);
    printRatio("zip", zip, kZipTarget);
    printRatio("unzip", unzip, kUnzipTarget);
    QDir(out).removeRecursively();
    std::printf("  peak memory: zip %ld KiB, unzip %ld KiB\n", zipPeak, unzipPeak);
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
    if (args.size() == 4 && args.at(1) == "--make" && args.at(2) == "lesson") {
        makeLesson(args.at(3));
        return 0;
    }
    QString only;
    for (int i = 1; i + 1 < args.size();) {
        if (args.at(i) == "--only") {
            only = args.at(i + 1);
        } else if (args.at(i) == "--rounds") {
            rounds = std::max(1, args.at(i + 1).toInt());
        } else {
            ++i;
            continue;
        }
        args.erase(args.begin() + i, args.begin() + i + 2);
    }

    QTemporaryDir temp;
    // Only this sub-folder is ever removed, also in a folder the caller names.
    const QString work = (args.size() > 1 ? args.at(1) : temp.path()) + "/packwell-bench";
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    std::printf(
        "%d rounds per figure, medians; load average (1, 5, 15 min) %s\n", rounds, loadAverage().constData());

    const QList<QPair<QString, std::function<void(const QString&)>>> folders { { "mix", makeMix },
        { "log", makeLog }, { "lesson", makeLesson } };
    for (const auto& folder : folders) {
        if (only.isEmpty() || only == folder.first)
            measure(work, folder.first, folder.second);
    }

    if (only.isEmpty() || only == "syncs")
        printSyncs(work);

    if (only.isEmpty() || only == "flat") {
        // Flat means: ten times the entries, or 32 times the bytes, and the peak stays put.
        for (const int files : { 1000, 10000 }) {
            const QString folder = work + QString("/lesson%1").arg(files);
            makeLessonOf(folder, files);
            const long zipKiB = childPeakKiB("zip", folder, folder + ".zip");
            const long unzipKiB = childPeakKiB("unzip", folder + ".zip", folder + "-out");
            std::printf(
                "peak memory, lesson of %5d files: zip %ld KiB, unzip %ld KiB\n", files, zipKiB, unzipKiB);
        }
        for (const qint64 size : { 8 * kMiB, 256 * kMiB }) {
            const QString folder = work + QString("/single%1").arg(size);
            QDir().mkpath(folder);
            writeRandom(folder + "/clip.mp4", size, 7);
            const long zipKiB = childPeakKiB("zip", folder, folder + ".zip");
            const long unzipKiB = childPeakKiB("unzip", folder + ".zip", folder + "-out");
            std::printf("peak memory, one %4lld MiB file:  zip %ld KiB, unzip %ld KiB\n", size / kMiB, zipKiB,
                unzipKiB);
        }
    }
    QDir(work).removeRecursively();
    return 0;
}
