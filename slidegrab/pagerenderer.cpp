#include "slidegrab/pagerenderer.h"

#include "slidegrab/slidegrab.h"
#include "slidegrab/slidegrablogging.h"

#include <poppler-qt5.h>

#include <QDir>
#include <QImage>
#include <QSaveFile>

#include <memory>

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
    const std::unique_ptr<Poppler::Document> document(Poppler::Document::load(pdfPath));
    if (!document || document->isLocked()) {
        qCWarning(lcSlideGrab, "cannot read the converted PDF %s", qUtf8Printable(pdfPath));
        return SLIDEGRAB_E_RENDER;
    }
    const int pageCount = document->numPages();
    if (pageCount <= 0) {
        qCWarning(lcSlideGrab, "the converted PDF %s has no page", qUtf8Printable(pdfPath));
        return SLIDEGRAB_E_RENDER;
    }
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);

    const QDir folder(picturesDir);
    for (int index = 0; index < pageCount; ++index) {
        const std::unique_ptr<Poppler::Page> page(document->page(index));
        const QImage image = page ? page->renderToImage(m_dpi, m_dpi) : QImage();
        if (image.isNull()) {
            qCWarning(lcSlideGrab, "cannot render page %d of %s", index + 1, qUtf8Printable(pdfPath));
            return SLIDEGRAB_E_RENDER;
        }
        // A picture appears whole or not at all: the courseware model may list the folder while a
        // later conversion overwrites it.
        QSaveFile file(folder.filePath(pictureName(index + 1)));
        if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "JPG") || !file.commit()) {
            qCWarning(lcSlideGrab, "cannot write %s: %s", qUtf8Printable(file.fileName()),
                qUtf8Printable(file.errorString()));
            return SLIDEGRAB_E_WRITE;
        }
    }
    return 0;
}
