/*
 * Moves files between the local disk and the cloud's file store, one HTTP request per file.
 * MultiTransfer chains SingleTransfers by their finished signals: the end of one part starts the
 * next, and the first failure ends the whole. A SingleTransfer takes its server and network
 * manager from TransferService and, on success, writes its result into the FileInfo before it
 * emits finished. The base class latches m_finished, so the first end wins and later ones are
 * ignored.
 */
#include "platform/downloader/transfer.h"

#include "platform/downloader/downloaderlogging.h"
#include "platform/downloader/transferservice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUuid>

namespace downloader {
namespace {
    // QUuid also accepts a GUID in braces, which is 38 characters long, so the length test is what
    // keeps that form out. The null GUID is refused too.
    bool isGuidText(const QString& text)
    {
        return text.size() == 36 && !QUuid::fromString(text).isNull();
    }

    // The suffix of the cached file, taken from the stored file's name when it is a plain one.
    QString safeSuffix(const QByteArray& encodedName)
    {
        // The name arrives percent-encoded: Report%201.PDF decodes to Report 1.PDF and gives .pdf.
        // A name without a suffix, or with one longer than ten characters, gives an empty string
        // and the file is stored under its bare id.
        const QString suffix = QFileInfo(QUrl::fromPercentEncoding(encodedName)).suffix();
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,10}$"));
        return plain.match(suffix).hasMatch() ? QLatin1Char('.') + suffix.toLower() : QString();
    }

    // Only status 200 counts. The requests follow no redirects, so a 302 ends without a network
    // error and is refused here by its status.
    bool httpOk(QNetworkReply* reply)
    {
        return reply->error() == QNetworkReply::NoError
            && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    }
} // namespace

const QString Transfer::kCompleted = QStringLiteral("completed");
const QString Transfer::kFailed = QStringLiteral("failed");

void Transfer::finishLater(const QString& status)
{
    if (m_finished)
        return;
    // Set now and not when the signal goes out: isFinished() is true while the queued signal still
    // waits, and a second end in between does nothing.
    m_finished = true;
    QMetaObject::invokeMethod(
        this, [this, status] { emit finished(status); }, Qt::QueuedConnection);
}

void Transfer::finishNow(const QString& status)
{
    if (m_finished)
        return;
    m_finished = true;
    emit finished(status);
}

SingleTransfer::SingleTransfer(const SharedPointer<FileInfo>& info)
    : m_info(info)
{
}

SingleTransfer::~SingleTransfer()
{
    release();
}

void SingleTransfer::start()
{
    if (m_started || isFinished())
        return;
    m_started = true;
    TransferService* service = TransferService::instance();
    if (!service || !m_info) {
        qCWarning(lcDownloader) << "transfer started without the library";
        finishLater(kFailed);
        return;
    }
    const QString squatter = service->portHeldBy();
    if (!squatter.isEmpty()) {
        qCWarning(lcDownloader) << "nothing sent: the file store's port is held by" << squatter;
        finishLater(kFailed);
        return;
    }
    if (m_info->transfer_type() == kUpload)
        startUpload();
    else if (m_info->transfer_type() == kDownload)
        startDownload();
    else
        finishLater(kFailed);
}

void SingleTransfer::startUpload()
{
    TransferService* service = TransferService::instance();
    m_source = new QFile(m_info->local_path(), this);
    if (!m_source->open(QIODevice::ReadOnly)) {
        qCWarning(lcDownloader) << "cannot read" << m_info->local_path();
        finishLater(kFailed);
        return;
    }
    m_sizeBytes = m_source->size();
    QNetworkRequest request = service->request(QStringLiteral("/files"),
        { { QStringLiteral("name"), QFileInfo(m_info->local_path()).fileName() },
            { QStringLiteral("category"), QString::number(m_info->category()) },
            { QStringLiteral("priority"), QString::number(m_info->priority()) } });
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, m_sizeBytes);
    m_reply = service->network().post(request, m_source);
    service->track(this);
    // The network layer reports (0, 0) once the body is gone; that says nothing of the bytes.
    connect(m_reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        if (total > 0)
            emit progress(sent, m_sizeBytes);
    });
    connect(m_reply, &QNetworkReply::finished, this, &SingleTransfer::onUploadFinished);
}

void SingleTransfer::onUploadFinished()
{
    QNetworkReply* reply = m_reply;
    // A failed reply is parsed as empty text, which gives an empty object; success then reads as
    // false, and one test below covers network errors, broken JSON and a refusal by the server.
    const QJsonObject answer
        = QJsonDocument::fromJson(httpOk(reply) ? reply->readAll() : QByteArray()).object();
    const QString id
        = answer.value(QLatin1String("data")).toObject().value(QLatin1String("fileId")).toString();
    release();
    if (!answer.value(QLatin1String("success")).toBool() || !isGuidText(id)) {
        qCWarning(lcDownloader) << "upload failed:" << m_info->local_path();
        finishNow(kFailed);
        return;
    }
    m_info->set_file_id(id.toLower());
    finishNow(kCompleted);
}

void SingleTransfer::startDownload()
{
    TransferService* service = TransferService::instance();
    // The id becomes part of the URL and of the file name, so one id in either case leads to the
    // same cached file.
    const QString id = m_info->file_id().toLower();
    if (!isGuidText(id)) {
        qCWarning(lcDownloader) << "download of a malformed id refused";
        finishLater(kFailed);
        return;
    }
    m_reply = service->network().get(service->request(QStringLiteral("/files/") + id));
    service->track(this);
    const QString cache = service->cacheFolder();
    // The target is made once the answer's head tells the stored name (and so the suffix).
    auto openTarget = [this, cache, id] {
        // Called from three signals; the first call with a good answer makes the target and later
        // ones return here. A target that failed to open is kept unopened, so it is not tried
        // again and the finish handler sees the failure.
        if (m_target || !httpOk(m_reply))
            return;
        m_target = std::make_unique<savefile::SaveFile>(
            cache + QLatin1Char('/') + id + safeSuffix(m_reply->rawHeader("X-Velmora-File-Name")));
        if (!m_target->open(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            qCWarning(lcDownloader) << "cannot write into the cache" << m_target->fileName() << ":"
                                    << m_target->errorString();
    };
    connect(m_reply, &QNetworkReply::metaDataChanged, this, openTarget);
    connect(m_reply, &QNetworkReply::readyRead, this, [this, openTarget] {
        openTarget();
        // A write the disk refused fails the download when it finishes.
        if (m_target && m_target->isOpen() && !m_target->write(m_reply->readAll()))
            qCWarning(lcDownloader) << "cannot write into the cache" << m_target->fileName() << ":"
                                    << m_target->errorString();
    });
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (total >= 0)
            m_sizeBytes = total;
        // Without a length from the server total is -1: after 500 bytes the signal is
        // progress(500, 500) and m_sizeBytes stays unknown.
        emit progress(received, total >= 0 ? total : received);
    });
    connect(m_reply, &QNetworkReply::finished, this, [this, openTarget] {
        openTarget();
        const bool ok = httpOk(m_reply) && m_target && m_target->isOpen();
        const QString path = m_target ? m_target->fileName() : QString();
        // Takes what arrived since the last readyRead, then commits. Both must come before
        // release(), which cancels and drops the target; path was copied for the same reason.
        const bool committed = ok && m_target->write(m_reply->readAll()) && m_target->commit();
        release();
        if (!committed) {
            qCWarning(lcDownloader) << "download failed:" << m_info->file_id();
            finishNow(kFailed);
            return;
        }
        // An older copy under another suffix would shadow or duplicate this one.
        const QFileInfo cached(path);
        // After id.pdf was committed this removes id.docx and a bare id. It runs only after the
        // commit, so a failed download leaves the older copy in place.
        for (const QString& other : cached.dir().entryList(
                 { cached.completeBaseName() + QStringLiteral(".*"), cached.completeBaseName() },
                 QDir::Files)) {
            if (other != cached.fileName())
                cached.dir().remove(other);
        }
        m_info->set_local_path(cached.absoluteFilePath());
        finishNow(kCompleted);
    });
}

// Gives up everything a running transfer holds; a second call finds nothing left to do. The end
// handlers, stop(), abandon() and the destructor all pass through here.
void SingleTransfer::release()
{
    if (TransferService* service = TransferService::instance())
        service->untrack(this);
    if (m_reply) {
        // Cut before the abort: abort() emits finished at once, which would run the end handlers
        // from inside release().
        disconnect(m_reply, nullptr, this, nullptr);
        if (m_reply->isRunning())
            m_reply->abort();
        // The network layer may still read an upload's body from events it queued before the
        // abort; the body stays until the reply itself is gone.
        if (m_source) {
            m_source->setParent(nullptr);
            connect(m_reply, &QObject::destroyed, m_source, &QObject::deleteLater);
            m_source = nullptr;
        }
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    if (m_target) {
        m_target->cancel();
        m_target.reset();
    }
    if (m_source) {
        delete m_source;
        m_source = nullptr;
    }
}

void SingleTransfer::stop()
{
    if (isFinished())
        return;
    release();
    finishLater(kFailed);
}

// Unlike stop() it emits inside the call, since the service it depends on is going away.
void SingleTransfer::abandon()
{
    if (isFinished())
        return;
    release();
    finishNow(kFailed);
}

MultiTransfer::MultiTransfer(const QVector<SharedPointer<FileInfo>>& files)
    : m_partDone(files.size(), 0)
{
    for (int i = 0; i < files.size(); ++i) {
        SharedPointer<SingleTransfer> part
            = SharedPointer<SingleTransfer>::adopt(new SingleTransfer(files[i]));
        connect(part.get(), &Transfer::progress, this,
            [this, i](qint64 done, qint64 total) { onPartProgress(i, done, total); });
        connect(part.get(), &Transfer::finished, this,
            [this, i](const QString& status) { onPartFinished(i, status); });
        m_parts.append(part);
    }
}

void MultiTransfer::start()
{
    if (m_started || isFinished())
        return;
    m_started = true;
    if (m_parts.isEmpty()) {
        finishLater(kCompleted);
        return;
    }
    startPart(0);
}

void MultiTransfer::startPart(int index)
{
    m_current = index;
    m_parts[index]->start();
}

// An unknown size is -1 and falls back to the bytes already moved. With sizes 100 and -1 the total
// is 100; once the second part learns it has 300 bytes it becomes 400, so the total can grow
// between signals.
qint64 MultiTransfer::knownTotal() const
{
    qint64 total = 0;
    for (int i = 0; i < m_parts.size(); ++i)
        total += qMax(m_parts[i]->sizeBytes(), m_partDone[i]);
    return total;
}

void MultiTransfer::onPartProgress(int index, qint64 done, qint64)
{
    if (isFinished())
        return;
    m_partDone[index] = done;
    qint64 sum = 0;
    for (qint64 d : m_partDone)
        sum += d;
    emit progress(sum, qMax(sum, knownTotal()));
}

void MultiTransfer::onPartFinished(int index, const QString& status)
{
    // After stop() the stopped part's queued signal still arrives and is dropped here.
    if (isFinished() || index != m_current)
        return;
    if (status != kCompleted) {
        finishNow(kFailed);
        return;
    }
    // Tops up a part whose last report fell short: with 90 of 100 bytes reported, 100 is reported
    // before the next part starts. An unknown size of -1 never passes the test.
    if (m_parts[index]->sizeBytes() > m_partDone[index])
        onPartProgress(index, m_parts[index]->sizeBytes(), m_parts[index]->sizeBytes());
    if (index + 1 < m_parts.size()) {
        startPart(index + 1);
        return;
    }
    finishNow(kCompleted);
}

void MultiTransfer::stop()
{
    if (isFinished())
        return;
    if (m_current >= 0)
        m_parts[m_current]->stop();
    finishLater(kFailed);
}

} // namespace downloader
