// SlideGrab against the bare tools (soffice --convert-to pdf, then pdftoppm -jpeg -r 96), on decks of
// 1 and 10 slides made at run time.
//
// Without arguments: for each deck size, kRuns pairs in turn, A B A B ...: A is a fresh process of
// this program ("child" below) that converts a first and then a second deck with SlideGrab, as a
// program that shows two lessons does, each call timed apart; B is the bare tools on the same deck
// (soffice on a warm profile of its own, as a user's would be). It prints each pair, the medians, the
// medians of the pairwise ratios and the load average before and after. SlideGrab's kept profile is
// made once before (a program that ran before has it), so A's first deck starts an office on a warm
// profile and its second deck finds that office running.
//
// The modes that an outside timer runs as whole processes:
//   child DECK1 DECK2 DIR   converts both decks (pictures into DIR/1 and DIR/2), prints both times in ms
//   grab DECK DIR [COUNT]   converts DECK COUNT times (default 1) in one process, into DIR/1, DIR/2, ...
//   bare DECK DIR PROFILE   the bare tools once
//   make SLIDES DIR         writes DIR/deck.pptx with SLIDES slides and prints its path
// The cache folder (SlideGrab's kept profile) is XDG_CACHE_HOME, as for any program.
#include "slidegrab/slidegrab.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRuns = 6;
constexpr double kSecondDeckTarget = 0.6;

QByteArray deckSource(int slides)
{
    QByteArray pages;
    for (int i = 1; i <= slides; ++i) {
        const QByteArray colour = QByteArray::number(0x102030 * i % 0xffffff, 16).rightJustified(6, '0');
        pages += "<style:style style:name=\"c" + QByteArray::number(i)
            + "\" style:family=\"graphic\"><style:graphic-properties draw:stroke=\"none\" "
              "draw:fill=\"solid\" draw:fill-color=\"#"
            + colour + "\"/></style:style>\n";
    }
    QByteArray body;
    for (int i = 1; i <= slides; ++i) {
        body += "<draw:page draw:name=\"s" + QByteArray::number(i) + "\" draw:master-page-name=\"Default\">"
            + "<draw:rect draw:style-name=\"c" + QByteArray::number(i)
            + "\" svg:x=\"0cm\" svg:y=\"0cm\" svg:width=\"25.4cm\" svg:height=\"14.2875cm\"/>"
            + "<draw:frame svg:x=\"2cm\" svg:y=\"2cm\" svg:width=\"20cm\" svg:height=\"4cm\"><draw:text-box>"
            + "<text:p>第 " + QByteArray::number(i)
            + " 页: the quick brown fox jumps over the lazy dog</text:p>"
            + "</draw:text-box></draw:frame></draw:page>\n";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
           "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
           "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
           "office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.presentation\">\n"
           "<office:automatic-styles><style:page-layout style:name=\"PM1\"><style:page-layout-properties "
           "fo:margin-top=\"0cm\" fo:margin-bottom=\"0cm\" fo:margin-left=\"0cm\" fo:margin-right=\"0cm\" "
           "fo:page-width=\"25.4cm\" fo:page-height=\"14.2875cm\"/></style:page-layout>\n"
        + pages
        + "</office:automatic-styles><office:master-styles><style:master-page style:name=\"Default\" "
          "style:page-layout-name=\"PM1\"/></office:master-styles>\n"
          "<office:body><office:presentation>\n"
        + body + "</office:presentation></office:body></office:document>\n";
}

bool run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    // What the tools print is shown only when they fail.
    QProcess process;
    process.setProcessChannelMode(output ? QProcess::SeparateChannels : QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        std::fprintf(stderr, "%s %s failed: %s%s\n", qPrintable(program), qPrintable(arguments.join(' ')),
            output ? process.readAllStandardError().constData() : "",
            process.readAllStandardOutput().constData());
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

QStringList office(const QString& profile)
{
    return { QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(),
        QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nolockcheck") };
}

bool bare(const QString& deck, const QString& out, const QString& profile)
{
    const QString pdf = QDir(out).filePath(QFileInfo(deck).completeBaseName() + QStringLiteral(".pdf"));
    return run(QStringLiteral("soffice"),
               office(profile) + QStringList { "--convert-to", "pdf", "--outdir", out, deck })
        && run(QStringLiteral("pdftoppm"), { "-jpeg", "-r", "96", pdf, QDir(out).filePath("page") });
}

// One SlideGrab call, in ms; -1 when it failed.
qint64 grabTimed(const QString& deck, const QString& pictures)
{
    QElapsedTimer timer;
    timer.start();
    const int result = SlideGrab(deck.toUtf8().constData(), pictures.toUtf8().constData());
    const qint64 ms = timer.elapsed();
    if (result != 0) {
        std::fprintf(stderr, "SlideGrab gave %d on %s\n", result, qPrintable(deck));
        return -1;
    }
    return ms;
}

QString makeDeck(int slides, const QString& dir)
{
    QDir().mkpath(dir);
    QFile source(QDir(dir).filePath(QStringLiteral("deck.fodp")));
    if (!source.open(QIODevice::WriteOnly) || source.write(deckSource(slides)) < 0)
        return QString();
    source.close();
    if (!run(QStringLiteral("soffice"),
            office(QDir(dir).filePath(QStringLiteral("make-profile")))
                + QStringList { "--convert-to", "pptx", "--outdir", dir, source.fileName() }))
        return QString();
    return QDir(dir).filePath(QStringLiteral("deck.pptx"));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("?");
}

bool measure(int slides, const QDir& dir)
{
    const QString deck = makeDeck(slides, dir.filePath(QStringLiteral("deck-%1").arg(slides)));
    if (deck.isEmpty())
        return false;
    // The second deck is another file with the same slides: a program shows another lesson.
    const QString second = QFileInfo(deck).absolutePath() + QStringLiteral("/second.pptx");
    QFile::remove(second);
    if (!QFile::copy(deck, second))
        return false;
    const QString bareProfile = dir.filePath(QStringLiteral("bare-profile"));
    const QString self = QCoreApplication::applicationFilePath();

    std::printf("\n%d-slide deck, %d pairs A B A B (A: a fresh program's first and second deck; B: the "
                "bare tools)\n  load average before: %s\n",
        slides, kRuns, loadAverage().constData());
    std::vector<double> firsts, seconds, bares, firstRatios, secondRatios;
    for (int i = 0; i < kRuns; ++i) {
        const QString out = dir.filePath(QStringLiteral("run-%1-%2").arg(slides).arg(i));
        QByteArray times;
        if (!run(self, { QStringLiteral("child"), deck, second, out + QStringLiteral("/grab") }, &times))
            return false;
        const QList<QByteArray> fields = times.trimmed().split(' ');
        if (fields.size() != 2)
            return false;
        const double first = fields.at(0).toDouble() / 1000.0, next = fields.at(1).toDouble() / 1000.0;

        QElapsedTimer timer;
        timer.start();
        if (!bare(deck, out + QStringLiteral("/bare"), bareProfile))
            return false;
        const double b = timer.elapsed() / 1000.0;
        firsts.push_back(first);
        seconds.push_back(next);
        bares.push_back(b);
        firstRatios.push_back(first / b);
        secondRatios.push_back(next / b);
        std::printf(
            "  pair %d: first deck %.3f s, second deck %.3f s | bare tools %.3f s\n", i + 1, first, next, b);
        QDir(out).removeRecursively();
    }
    std::printf("  medians: first deck %.3f s, second deck %.3f s, bare tools %.3f s\n", median(firsts),
        median(seconds), median(bares));
    std::printf("  ratio first deck / bare:  %.2f (median of pairs; min %.2f max %.2f)\n",
        median(firstRatios), *std::min_element(firstRatios.begin(), firstRatios.end()),
        *std::max_element(firstRatios.begin(), firstRatios.end()));
    std::printf(
        "  ratio second deck / bare: %.2f (median of pairs; min %.2f max %.2f; target at most %.1f)\n",
        median(secondRatios), *std::min_element(secondRatios.begin(), secondRatios.end()),
        *std::max_element(secondRatios.begin(), secondRatios.end()), kSecondDeckTarget);
    std::printf("  load average after: %s\n", loadAverage().constData());
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);

    if (mode == QLatin1String("child") && args.size() == 4) {
        const qint64 first = grabTimed(args.at(1), args.at(3) + QStringLiteral("/1"));
        const qint64 second = first < 0 ? -1 : grabTimed(args.at(2), args.at(3) + QStringLiteral("/2"));
        if (second < 0)
            return 1;
        std::printf("%lld %lld\n", static_cast<long long>(first), static_cast<long long>(second));
        return 0;
    }
    if (mode == QLatin1String("grab") && args.size() >= 3) {
        const int count = std::max(1, args.value(3, QStringLiteral("1")).toInt());
        for (int i = 1; i <= count; ++i)
            if (grabTimed(args.at(1), args.at(2) + QStringLiteral("/%1").arg(i)) < 0)
                return 1;
        return 0;
    }
    if (mode == QLatin1String("bare") && args.size() == 4)
        return bare(args.at(1), args.at(2), args.at(3)) ? 0 : 1;
    if (mode == QLatin1String("make") && args.size() == 3) {
        const QString deck = makeDeck(args.at(1).toInt(), args.at(2));
        std::printf("%s\n", qPrintable(deck));
        return deck.isEmpty() ? 1 : 0;
    }
    if (!mode.isEmpty()) {
        std::fprintf(stderr,
            "usage: bench_slidegrab [child DECK1 DECK2 DIR | grab DECK DIR [COUNT] | bare DECK "
            "DIR PROFILE | make SLIDES DIR]\n");
        return 2;
    }

    // SlideGrab keeps its profile in the cache folder: the bench's own, not the user's. The
    // children inherit it.
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    QTemporaryDir work;
    const QDir dir(work.path());
    {
        // A program that ran before left the kept profile; the bare tools' profile is made too.
        const QString deck = makeDeck(1, dir.filePath(QStringLiteral("warm-up")));
        QByteArray ignored;
        if (deck.isEmpty()
            || !run(QCoreApplication::applicationFilePath(),
                { QStringLiteral("grab"), deck, dir.filePath(QStringLiteral("warm-up/grab")) }, &ignored)
            || !bare(deck, dir.filePath(QStringLiteral("warm-up/bare")),
                dir.filePath(QStringLiteral("bare-profile"))))
            return 1;
    }
    for (const int slides : { 1, 10 })
        if (!measure(slides, dir))
            return 1;
    return 0;
}
