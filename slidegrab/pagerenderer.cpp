#include "slidegrab/pagerenderer.h"

#include "slidegrab/picturefile.h"
#include "slidegrab/slidegrab.h"
#include "slidegrab/slidegrablogging.h"

#include <poppler-qt5.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMutex>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Enough to take the rendering off the converter's critical path; more threads only compete with
// each other for memory bandwidth and with the rest of the machine.
constexpr int kMaxThreads = 4;

// poppler-qt5 sets up and tears down its process-wide state when the first document is made and
// the last one destroyed; that must not happen on two threads at once, also across calls.
QMutex& documentLifeMutex()
{
    static QMutex mutex;
    return mutex;
}

struct DocumentDeleter {
    void operator()(Poppler::Document* document) const
    {
        const QMutexLocker locker(&documentLifeMutex());
        delete document;
    }
};
using Document = std::unique_ptr<Poppler::Document, DocumentDeleter>;

Document loadDocument(const QString& pdfPath)
{
    const QMutexLocker locker(&documentLifeMutex());
    Document document(Poppler::Document::load(pdfPath));
    if (document && document->isLocked())
        document.reset();
    if (document) {
        document->setRenderHint(Poppler::Document::Antialiasing);
        document->setRenderHint(Poppler::Document::TextAntialiasing);
    }
    return document;
}

// The lowest failed page and its result; pages above it need no work any more. Asked once per
// page, so a mutex costs nothing worth counting.
class Failure {
public:
    void report(int index, int result)
    {
        const QMutexLocker locker(&m_mutex);
        if (index < m_index) {
            m_index = index;
            m_result = result;
        }
    }
    bool before(int index) const
    {
        const QMutexLocker locker(&m_mutex);
        return m_index < index;
    }
    int result() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_result;
    }

private:
    mutable QMutex m_mutex;
    int m_index = std::numeric_limits<int>::max();
    int m_result = 0;
};

} // namespace

PageRenderer::PageRenderer(int dpi)
    : m_dpi(dpi)
{
}

QString PageRenderer::pictureName(int slideNumber)
{
    return QStringLiteral("幻灯片%1.JPG").arg(slideNumber);
}

int PageRenderer::render(const QString& pdfPath, const QString& picturesDir) const
{
    std::vector<Document> documents;
    documents.push_back(loadDocument(pdfPath));
    if (!documents.front()) {
        qCWarning(lcSlideGrab, "cannot read the converted PDF %s", qUtf8Printable(pdfPath));
        return SLIDEGRAB_E_RENDER;
    }
    const int pageCount = documents.front()->numPages();
    if (pageCount <= 0) {
        qCWarning(lcSlideGrab, "the converted PDF %s has no page", qUtf8Printable(pdfPath));
        return SLIDEGRAB_E_RENDER;
    }
    const int threadCount = std::min({ kMaxThreads, std::max(1, QThread::idealThreadCount()), pageCount });
    while (static_cast<int>(documents.size()) < threadCount) {
        documents.push_back(loadDocument(pdfPath));
        if (!documents.back()) {
            qCWarning(lcSlideGrab, "cannot read the converted PDF %s again", qUtf8Printable(pdfPath));
            return SLIDEGRAB_E_RENDER;
        }
    }

    const QDir folder(picturesDir);
    Failure failure;
    // Each thread takes the next page not yet taken: a busy machine slows the threads unevenly,
    // and the early pages still come first.
    std::atomic<int> next { 0 };
    const auto work = [&](Poppler::Document* document) {
        for (int index = next++; index < pageCount && !failure.before(index); index = next++) {
            const std::unique_ptr<Poppler::Page> page(document->page(index));
            const QImage image = page ? page->renderToImage(m_dpi, m_dpi) : QImage();
            if (image.isNull()) {
                qCWarning(lcSlideGrab, "cannot render page %d of %s", index + 1, qUtf8Printable(pdfPath));
                failure.report(index, SLIDEGRAB_E_RENDER);
                return;
            }
            // A picture appears whole or not at all: the courseware model may list the folder while
            // a later conversion overwrites it, and on a full disk an earlier picture stays as it was.
            // A link planted at its name is replaced, never written through.
            const QString path = folder.filePath(pictureName(index + 1));
            QByteArray bytes;
            QBuffer buffer(&bytes);
            QString error;
            if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPG")
                || !PictureFile::save(picturesDir, pictureName(index + 1), bytes, &error)) {
                qCWarning(lcSlideGrab, "cannot write %s: %s", qUtf8Printable(path), qUtf8Printable(error));
                failure.report(index, SLIDEGRAB_E_WRITE);
                return;
            }
        }
    };
    {
        std::vector<std::thread> threads;
        for (std::size_t t = 1; t < documents.size(); ++t) {
            try {
                threads.emplace_back(work, documents[t].get());
            } catch (const std::system_error&) {
                break; // fewer helpers; the pages are shared out all the same
            }
        }
        work(documents.front().get());
        for (std::thread& thread : threads)
            thread.join();
    }
    // One sync for the whole deck, not one per picture; it also covers the pictures written before a
    // failure.
    QString error;
    if (!PictureFile::syncFolder(picturesDir, &error)) {
        qCWarning(lcSlideGrab, "cannot bring the pictures in %s to the disk: %s", qUtf8Printable(picturesDir),
            qUtf8Printable(error));
        failure.report(-1, SLIDEGRAB_E_WRITE);
    }
    if (failure.result() == 0)
        removePicturesBeyond(folder, pageCount);
    return failure.result();
}

void PageRenderer::removePicturesBeyond(const QDir& folder, int pageCount)
{
    // The names pictureName gives, with the number caught.
    static const QRegularExpression picture(QStringLiteral("^幻灯片([1-9][0-9]*)\\.JPG$"));
    for (const QString& name :
        folder.entryList({ QStringLiteral("幻灯片*.JPG") }, QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch match = picture.match(name);
        if (!match.hasMatch())
            continue;
        bool ok = false;
        const qint64 number = match.captured(1).toLongLong(&ok);
        if (ok && number <= pageCount)
            continue;
        if (!QFile::remove(folder.filePath(name)))
            qCWarning(
                lcSlideGrab, "cannot remove the earlier picture %s", qUtf8Printable(folder.filePath(name)));
    }
}
