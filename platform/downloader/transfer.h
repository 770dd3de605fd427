#pragma once

#include "platform/downloader/fileinfo.h"
#include "platform/savefile/savefile.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <memory>

class QFile;
class QNetworkReply;

namespace downloader {

// A transfer: start() once, then progress(done, total) while bytes move and finished(status)
// exactly once, with "completed" or "failed", also after stop() and also when the transfer fails
// before it begins. Signals come on the GUI thread, never inside start() or stop(). Reference
// counted; the last Release deletes the object later, so a slot may drop its pointer safely.
class Transfer : public QObject, public Reference<ReferenceInterface> {
    Q_OBJECT
public:
    static const QString kCompleted; // "completed"
    static const QString kFailed; // "failed"

    virtual void start() = 0;
    // Ends the transfer; finished("failed") follows unless it has finished already.
    virtual void stop() = 0;
    bool isFinished() const { return m_finished; }

signals:
    void progress(qint64 done, qint64 total);
    void finished(QString status);

protected:
    Transfer() = default;
    ~Transfer() override = default;
    void destroy() override { deleteLater(); }
    // Emits finished once; later calls do nothing. Queued so that it never runs inside a call.
    void finishLater(const QString& status);
    // Emits finished once, at once (used by the library's shut-down).
    void finishNow(const QString& status);

private:
    bool m_finished = false;
};

// One file of a transfer.
class SingleTransfer : public Transfer {
    Q_OBJECT
public:
    explicit SingleTransfer(const SharedPointer<FileInfo>& info);
    ~SingleTransfer() override;

    SharedPointer<FileInfo> file_info() const { return m_info; }
    // Bytes of this file, when known (uploads: at start; downloads: once the answer begins).
    qint64 sizeBytes() const { return m_sizeBytes; }

    void start() override;
    void stop() override;
    // Called by Fini: ends a running transfer at once as failed.
    void abandon();

private:
    void startUpload();
    void startDownload();
    void onUploadFinished();
    void release();

    SharedPointer<FileInfo> m_info;
    QPointer<QNetworkReply> m_reply;
    QFile* m_source = nullptr; // child; the body of an upload, handed to its reply on release
    std::unique_ptr<savefile::SaveFile> m_target; // the cached file of a download
    qint64 m_sizeBytes = -1;
    bool m_started = false;
};

// Several files moved one after the other; fails as soon as one part fails.
class MultiTransfer : public Transfer {
    Q_OBJECT
public:
    explicit MultiTransfer(const QVector<SharedPointer<FileInfo>>& files);

    QVector<SharedPointer<SingleTransfer>> single_transfers() const { return m_parts; }

    void start() override;
    void stop() override;

private:
    void startPart(int index);
    void onPartProgress(int index, qint64 done, qint64 total);
    void onPartFinished(int index, const QString& status);
    qint64 knownTotal() const;

    QVector<SharedPointer<SingleTransfer>> m_parts;
    QVector<qint64> m_partDone;
    int m_current = -1;
    bool m_started = false;
};

} // namespace downloader
