#pragma once

#include "evaluation/kxvaluelistener.h"

#include <QAbstractListModel>
#include <QJsonValue>
#include <QUuid>
#include <QVector>

// One recorded clip of an item. `url` is the file name inside the list's folder.
struct KxAVClip {
    QString url;
    int begintick = 0;
    int videolength = 0;
    double xpos = 0;
    double ypos = 0;
    // Vertical base of the marker: changeAllYPoint places the marker at yoffset + the shift.
    double yoffset = 0;
};

// The video or the audio clips recorded for one item of an evaluation (a mark, a courseware
// page, the overall evaluation or one of its first-level items). The list keeps file names only;
// the full path is the lesson's video or audio folder followed by the name.
class KxAVRecordModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { UrlRole = Qt::UserRole + 1, BeginTickRole, VideoLengthRole, XPosRole, YPosRole };

    // `audio` non-zero: the clips are audio clips in the lesson's audio folder.
    KxAVRecordModel(QObject* parent, const QUuid& courseId, int audio);

    static void registerTypes();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Copies the file into the list's folder and lists it: 0, or -1 when the file is missing or
    // a file of that name is there already. The source is removed only when it is a temporary
    // capture. A running evaluation of the lesson writes the kept clip at once (KxClipWatch).
    Q_INVOKABLE long addAVRecord(
        QString filepath, int begintick, int length, double x, double y, double y_offset);
    // Lists the clip `name`, whose file the caller puts into the list's folder (the recording
    // session, which moves it there once the running record names it). No watcher is told.
    void listClip(const QString& name, int begintick, int length);
    Q_INVOKABLE long changeRecordPos(int index, double x, double y, double y_offset);
    Q_INVOKABLE void changeAllYPoint(double y);
    // Removes the clip's row, and its file: at once, or, while an evaluation of the lesson runs,
    // once no record on disk names it (see KxClipWatch); always 0.
    Q_INVOKABLE long removeRecord(int index);

    QString filePath(int index) const;
    // Told of every change of the clips, a moved marker's included (not owned: the item that
    // holds the list, or null).
    void setListener(KxValueListener* listener) { m_listener = listener; }
    int isAudio() const { return m_audio; }

    QJsonValue ToJson() const;
    // The clips as plain values, and their JSON (what ToJson gives for the list).
    QVector<KxAVClip> clips() const { return m_clips; }
    static QJsonValue toJson(const QVector<KxAVClip>& clips);
    // Replaces the list from a clip list array; names that are no plain file name are dropped
    // with a log line. Anything but an array changes nothing.
    void FromJson(const QJsonValue& value);
    void Clear();

private:
    QString folder() const;
    void changed();

    KxValueListener* m_listener = nullptr;
    QVector<KxAVClip> m_clips;
    QUuid m_courseId;
    int m_audio = 0;
};
