#pragma once

#include <QString>

class QDir;

// Renders every page of a PDF into a JPEG picture, named the way the courseware pages find and
// order them: "幻灯片1.JPG", "幻灯片2.JPG", ... (1-based, no padding).
class PageRenderer {
public:
    explicit PageRenderer(int dpi = 96);

    // The file name of the picture of the 1-based slide number.
    static QString pictureName(int slideNumber);

    // Renders pdfPath's pages into picturesDir (which must exist), on up to a few threads of its
    // own, each with a document of its own (a poppler document is not shared between threads).
    // Blocks until every thread has ended. Returns 0 on success; SLIDEGRAB_E_RENDER when the PDF
    // cannot be read, has no page or a page cannot be rendered, and SLIDEGRAB_E_WRITE when a picture
    // cannot be written; after a failure the result is that of the lowest failed page. Pictures
    // written before a failure stay. After a success the pictures of an earlier conversion that
    // are numbered beyond this PDF's pages are removed, so that the folder shows this deck alone.
    int render(const QString& pdfPath, const QString& picturesDir) const;

private:
    static void removePicturesBeyond(const QDir& folder, int pageCount);

    int m_dpi;
};
