/*
 * Starts the conversion of a presentation into pictures on a thread of its own and passes the
 * outcome on as signals. start() first asks ProcessList whether the presentation program runs and,
 * if so, only reports that. failureReason() turns an error code into the text for the user.
 */
#include "slidecast/slidecast.h"

#include "slidecast/processlist.h"
#include "slidecast/slidecastthread.h"
#include "slidegrab/slidegrab.h"

#include <QSettings>

Slidecast::Slidecast(QQuickItem* parent)
    : QQuickItem(parent)
{
}

QString Slidecast::presentationProgramName()
{
    // Read at each start, so a changed setting counts without a restart of the program.
    QSettings settings;
    return settings.value(QStringLiteral("slidecast/presentationProgram"), QStringLiteral("POWERPNT.EXE"))
        .toString();
}

void Slidecast::start(const QUrl& pptUrl, const QUrl& picturesDirUrl)
{
    if (ProcessList::isRunning(presentationProgramName())) {
        emit powerPointProgramRunning();
        return;
    }
    // Owns itself: deleted on the GUI thread once it has finished.
    auto* thread = new SlidecastThread(pptUrl, picturesDirUrl);
    // Connected before start(), so that even a thread that ends at once is noticed. The thread has
    // no parent: if this item is destroyed first, the connections to it end and the thread's own
    // deletion stays arranged.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &SlidecastThread::failed, this, &Slidecast::failed);
    connect(thread, &SlidecastThread::done, this, &Slidecast::done);
    connect(thread, &SlidecastThread::noSlides, this, &Slidecast::noSlides);
    thread->start(QThread::InheritPriority);
}

QString Slidecast::failureReason(int errNo) const
{
    switch (errNo) {
    case -1:
        return QStringLiteral("转换程序 (LibreOffice) 无法启动");
    case SLIDEGRAB_E_INVALIDARG:
        return QStringLiteral("课件不是本机上的文件");
    case SLIDEGRAB_E_COPY:
        return QStringLiteral("课件文件不存在或无法读取");
    case SLIDEGRAB_E_CONVERT:
        return QStringLiteral("文件是空的, 或不是能打开的演示文稿");
    case SLIDEGRAB_E_TIMEOUT:
        return QStringLiteral("转换时间过长, 已停止");
    case SLIDEGRAB_E_RENDER:
        return QStringLiteral("转换出的页面无法读取");
    case SLIDEGRAB_E_WRITE:
        return QStringLiteral("图片无法写入课件文件夹");
    case SLIDEGRAB_E_TEMP:
        return QStringLiteral("无法创建临时文件夹");
    case SLIDEGRAB_E_NOSLIDE:
        return QStringLiteral("课件里没有幻灯片");
    case SLIDEGRAB_E_DISKFULL:
        return QStringLiteral("磁盘已满, 没有转换课件的空间");
    // Codes without a text of their own end here, 0 included.
    default:
        return QStringLiteral("未知的错误");
    }
}
