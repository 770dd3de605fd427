// Converts a 30-slide deck with SlideGrab and with the bare tools (soffice --convert-to pdf, then
// pdftoppm -jpeg -r 96), five times each, first on the machine as it is and then with one busy loop
// per processor running beside, and prints the medians. The bare soffice runs on a warm profile of
// its own, as a user's would; SlideGrab on its kept profile, which a first call (timed apart)
// makes. Arguments: "idle" or "busy" runs only that half.
#include "slidegrab/slidegrab.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kSlides = 30;
constexpr int kRuns = 5;
constexpr double kTarget = 1.2;

QByteArray deckSource()
{
    QByteArray pages;
    for (int i = 1; i <= kSlides; ++i) {
        const QByteArray colour = QByteArray::number(0x102030 * i % 0xffffff, 16).rightJustified(6, '0');
        pages += "<style:style style:name=\"c" + QByteArray::number(i)
            + "\" style:family=\"graphic\"><style:graphic-properties draw:stroke=\"none\" "
              "draw:fill=\"solid\" "
              "draw:fill-color=\"#"
            + colour + "\"/></style:style>\n";
    }
    QByteArray body;
    for (int i = 1; i <= kSlides; ++i) {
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

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
        return false;
    }
    return true;
}

QStringList office(const QString& profile)
{
    return { QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(),
        QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nolockcheck") };
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One spinning thread per processor while it lives.
class BusyLoops {
public:
    BusyLoops()
    {
        for (int i = 0; i < QThread::idealThreadCount(); ++i)
            m_threads.emplace_back([this] {
                volatile unsigned long spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
    }
    ~BusyLoops()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }

private:
    std::atomic<bool> m_stop { false };
    std::vector<std::thread> m_threads;
};

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : 0.0;
}

// Runs both, kRuns times, alternating; false when one of them fails.
bool measure(const QDir& dir, const QString& deck, const QString& profile, const char* label)
{
    std::vector<double> grab, bare;
    for (int i = 0; i < kRuns; ++i) {
        const QString pictures = dir.filePath(QStringLiteral("grab-%1-%2").arg(QLatin1String(label)).arg(i));
        QElapsedTimer timer;
        timer.start();
        const int result = SlideGrab(deck.toUtf8().constData(), pictures.toUtf8().constData());
        grab.push_back(timer.elapsed() / 1000.0);
        const int count = QDir(pictures).entryList({ QStringLiteral("*.JPG") }, QDir::Files).size();
        if (result != 0 || count != kSlides) {
            std::fprintf(stderr, "SlideGrab gave %d with %d pictures\n", result, count);
            return false;
        }

        const QString out = dir.filePath(QStringLiteral("bare-%1-%2").arg(QLatin1String(label)).arg(i));
        timer.restart();
        if (!run(QStringLiteral("soffice"),
                office(profile) + QStringList { "--convert-to", "pdf", "--outdir", out, deck })
            || !run(QStringLiteral("pdftoppm"),
                { "-jpeg", "-r", "96", QDir(out).filePath(QStringLiteral("deck.pdf")),
                    QDir(out).filePath("page") }))
            return false;
        bare.push_back(timer.elapsed() / 1000.0);
    }
    const double g = median(grab), b = median(bare);
    std::printf("%s (load average %.1f at the end):\n", label, loadAverage());
    std::printf("  SlideGrab:                           %.2f s\n", g);
    std::printf("  soffice --convert-to pdf + pdftoppm: %.2f s\n", b);
    std::printf("  ratio: %.2f (target at most %.1f)\n", g / b, kTarget);
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    // SlideGrab keeps its profile in the cache folder: the bench's own, not the user's.
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    QCoreApplication app(argc, argv);
    const QString only = argc > 1 ? QString::fromUtf8(argv[1]) : QString();
    QTemporaryDir work;
    const QDir dir(work.path());
    QFile source(dir.filePath(QStringLiteral("deck.fodp")));
    if (!source.open(QIODevice::WriteOnly) || source.write(deckSource()) < 0)
        return 1;
    source.close();

    const QString profile = dir.filePath(QStringLiteral("profile"));
    if (!run(QStringLiteral("soffice"),
            office(profile)
                + QStringList { "--convert-to", "pptx", "--outdir", work.path(), source.fileName() }))
        return 1;
    const QString deck = dir.filePath(QStringLiteral("deck.pptx"));

    {
        const QString pictures = dir.filePath(QStringLiteral("first"));
        QElapsedTimer timer;
        timer.start();
        if (SlideGrab(deck.toUtf8().constData(), pictures.toUtf8().constData()) != 0)
            return 1;
        std::printf("%d slides, median of %d runs; SlideGrab's first call (it makes its profile): %.2f s\n",
            kSlides, kRuns, timer.elapsed() / 1000.0);
    }
    if (only != QLatin1String("busy") && !measure(dir, deck, profile, "idle"))
        return 1;
    if (only != QLatin1String("idle")) {
        const BusyLoops busy;
        if (!measure(dir, deck, profile, "busy"))
            return 1;
    }
    return 0;
}
