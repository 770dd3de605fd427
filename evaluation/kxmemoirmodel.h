#pragma once

#include <QAbstractListModel>
#include <QJsonArray>
#include <QUuid>
#include <QVector>

// One imported clip; `url` is the file name inside the lesson's imported-clip folder.
struct KxMemoirClip {
    QString url;
    int begintick = 0;
    int videolength = 0;
};

// The video clips that the evaluator imported from files into an evaluation, kept in the
// lesson's "memoir/" folder.
class KxMemoirModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int totalCount READ totalCount WRITE setTotalCount NOTIFY totalCountChanged)
public:
    enum Roles { UrlRole = Qt::UserRole + 1, BeginTickRole, VideoLengthRole };

    KxMemoirModel(QObject* parent, const QUuid& courseId);

    static void registerTypes();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int totalCount() const { return m_totalCount; }

    // Copies the file into the imported-clip folder and lists it: 0, or -1 when the file is
    // missing or cannot be copied. A name that is taken already gets a free one ("name_1.mp4").
    // `removesrc` removes the source only when it is a temporary capture; a file the user chose
    // is always kept.
    Q_INVOKABLE long addMemoir(QString filepath, int begintick, int length, bool removesrc);
    Q_INVOKABLE long addMemoir(QString filepath, int begintick, int length);
    // {"url": full path, "begintick", "videolen"}, or an empty text outside the list.
    Q_INVOKABLE QVariant getMemoir(int index);
    // Asks the user for a video file; empty when cancelled. Adds nothing.
    Q_INVOKABLE QString getImportMemoir();

    // The full path of a clip below totalCount; empty otherwise.
    QString filePath(int index) const;

    QJsonArray ToJson() const;
    // Replaces the list; names that are no plain file name are dropped with a log line.
    void FromJson(const QJsonArray& array);
    void Clear();

public slots:
    void setTotalCount(int count);

signals:
    void totalCountChanged(int count);

private:
    QString folder() const;
    void append(const KxMemoirClip& clip);

    QVector<KxMemoirClip> m_clips;
    QUuid m_courseId;
    int m_totalCount = 0;
};
