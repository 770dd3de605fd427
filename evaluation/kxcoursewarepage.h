#pragma once

#include "evaluation/kxitemmedialists.h"

#include <QObject>
#include <QUrl>
#include <QUuid>

// One slide picture of a courseware, with the whiteboard data drawn on it and its own clips and
// text notes.
class KXCoursewarePage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QString boardData READ boardData WRITE setBoardData NOTIFY boardDataChanged)
    Q_PROPERTY(KxAVRecordModel* videoRecord READ videoRecord CONSTANT)
    Q_PROPERTY(KxAVRecordModel* audioRecord READ audioRecord CONSTANT)
    Q_PROPERTY(KxTextMutidataNotesModel* textRecord READ textRecord CONSTANT)
public:
    KXCoursewarePage(const QUuid& courseId, QObject* parent);

    QUrl url() const { return m_url; }
    QString boardData() const { return m_boardData; }
    KxAVRecordModel* videoRecord() const { return m_lists.video; }
    KxAVRecordModel* audioRecord() const { return m_lists.audio; }
    KxTextMutidataNotesModel* textRecord() const { return m_lists.text; }

public slots:
    void setUrl(QUrl url);
    void setBoardData(QString boardData);

signals:
    void urlChanged(QUrl url);
    void boardDataChanged(QString boardData);

private:
    QUrl m_url;
    QString m_boardData;
    // Children of the page.
    KxItemMediaLists m_lists;
};
