/*
 * Moves a deck from waiting to current and then to either pages or a stored failure, with the URL
 * text as its key throughout. refresh() and retry() fill the waiting list, startNext() takes its
 * head once the converter is ready and nothing is converting, and end() frees the place and calls
 * startNext() again. Answers that carry a picture folder are matched against m_currentFolder,
 * while failed() only needs a current deck.
 */
#include "evaluation/kxconversionqueue.h"

#include "evaluation/kxcourseware.h"
#include "evaluation/kxcoursewaremodel.h"

#include <QMetaType>

KxConversionQueue::KxConversionQueue(KXCoursewareModel* coursewares, const QUuid& courseId, QObject* parent)
    : QObject(parent)
    , m_coursewares(coursewares)
    , m_courseId(courseId)
{
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, [this] {
        // Integer division drops the fraction: 1999 ms shows as 1.
        m_elapsed = int(m_started.elapsed() / 1000);
        emit elapsedChanged();
    });
    connect(m_coursewares, &KXCoursewareModel::coursewaresChanged, this, &KxConversionQueue::refresh);
}

void KxConversionQueue::registerTypes()
{
    qRegisterMetaType<KxConversionQueue*>("KxConversionQueue*");
}

QString KxConversionQueue::failureText() const
{
    QStringList lines;
    // Walking the list rather than the map gives the list's order and leaves out failures of decks
    // that are no longer listed.
    for (const KXCourseware* courseware : m_coursewares->coursewareList()) {
        const QString deck = courseware->url().toString();
        if (m_failures.contains(deck))
            lines << QStringLiteral("%1 (%2)").arg(m_failures.value(deck).toString(), courseware->name());
    }
    return lines.join(QLatin1Char('\n'));
}

const KXCourseware* KxConversionQueue::find(const QString& deck) const
{
    if (deck.isEmpty())
        return nullptr;
    for (const KXCourseware* courseware : m_coursewares->coursewareList())
        if (courseware->url().toString() == deck)
            return courseware;
    return nullptr;
}

QString KxConversionQueue::nameOf(const QString& deck) const
{
    const KXCourseware* courseware = find(deck);
    return courseware ? courseware->name() : QString();
}

bool KxConversionQueue::hasPages(const QString& deck) const
{
    const KXCourseware* courseware = find(deck);
    return courseware && !courseware->pages().isEmpty();
}

void KxConversionQueue::refresh()
{
    bool grew = false;
    for (const KXCourseware* courseware : m_coursewares->coursewareList()) {
        const QString deck = courseware->url().toString();
        // Decks without a URL have no file to convert. The other tests keep a deck from being
        // queued twice, since this runs on each list change, including the one addCourseware()
        // causes.
        if (deck.isEmpty() || !courseware->pages().isEmpty() || deck == m_current || m_waiting.contains(deck)
            || m_failures.contains(deck))
            continue;
        m_waiting << deck;
        grew = true;
    }
    if (grew)
        emit changed();
    startNext();
}

void KxConversionQueue::converterReady()
{
    m_converterReady = true;
    startNext();
}

void KxConversionQueue::retry(const QString& deck)
{
    if (deck.isEmpty() || nameOf(deck).isEmpty())
        return;
    m_failures.remove(deck);
    // A deck that is converting or waiting keeps its place; only its stored failure goes.
    if (deck != m_current && !m_waiting.contains(deck))
        m_waiting << deck;
    emit changed();
    startNext();
}

void KxConversionQueue::converted(const QUrl& pictureFolder)
{
    if (m_current.isEmpty() || pictureFolder.toString() != m_currentFolder)
        return;
    const QString deck = m_current;
    // A deck that an emptied evaluation no longer lists gets no pages.
    if (nameOf(deck).isEmpty()) {
        end(QString());
        return;
    }
    // The list change emitted in here runs refresh() while m_current is still set, so no other
    // conversion can start before end(). Without pictures addCourseware() returns early and the
    // deck stays without pages, which the next line reports as the failure.
    m_coursewares->addCourseware(find(deck)->url(), pictureFolder);
    end(hasPages(deck) ? QString() : QStringLiteral("课件转换失败: 转换后没有找到图片"));
}

void KxConversionQueue::failed(const QString& reason)
{
    if (!m_current.isEmpty())
        end(reason);
}

void KxConversionQueue::foundNoSlides(const QUrl& pictureFolder)
{
    if (!m_current.isEmpty() && pictureFolder.toString() == m_currentFolder)
        end(QStringLiteral("课件里没有幻灯片, 没有可转换的页面"));
}

void KxConversionQueue::startNext()
{
    if (!m_converterReady || !m_current.isEmpty() || m_waiting.isEmpty())
        return;
    m_current = m_waiting.takeFirst();
    const KXCourseware* courseware = find(m_current);
    // A deck may have left the list while it waited; its URL is then rebuilt from the text, and
    // converted() later drops the result.
    const QUrl deck = courseware ? courseware->url() : QUrl(m_current);
    const QUrl folder = m_coursewares->createCoursewareDirectoryUrl(m_courseId);
    if (folder.isEmpty()) {
        // Told like a failed conversion: it waits for 转换成图片 once the folder is sound again.
        end(QStringLiteral("课件转换失败: 课程的图片文件夹是一个链接, 图片不往里写"));
        return;
    }
    // Folder, clock and current deck are set before conversionRequested goes out last, so a
    // converter that answers within the signal is already recognised.
    m_currentFolder = folder.toString();
    m_started.start();
    m_elapsed = 0;
    m_tick.start();
    emit changed();
    emit elapsedChanged();
    emit conversionRequested(deck, folder);
}

void KxConversionQueue::end(const QString& reason)
{
    // The reason is stored before m_current is cleared, because m_current is its key. An empty
    // reason stores nothing and means pages were taken or the deck is no longer listed.
    if (!reason.isEmpty())
        m_failures.insert(m_current, reason);
    m_current.clear();
    m_currentFolder.clear();
    m_tick.stop();
    emit changed();
    startNext();
}
