#pragma once

#include "lessons/kxcourserecordinfo.h"

#include <QDateTime>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUuid>

// QML's view on one evaluation record of a lesson. The setters change the shared record value in
// memory only, never the database.
class KxCourseRecordProfile : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString recordName READ recordName WRITE setRecordName NOTIFY recordNameChanged)
    Q_PROPERTY(
        QDateTime updateDataTime READ updateDataTime WRITE setUpdateDataTime NOTIFY updateDataTimeChanged)
    Q_PROPERTY(bool canShared READ canShared WRITE setCanShared NOTIFY canSharedChanged)
    Q_PROPERTY(QUuid recordGuid READ recordGuid WRITE setRecordGuid NOTIFY recordGuidChanged)
public:
    explicit KxCourseRecordProfile(QObject* parent = nullptr);

    // Replaces the presented record; no signal.
    void setRecordInfo(QSharedPointer<KxCourseRecordInfo> info) { m_info = std::move(info); }
    QSharedPointer<KxCourseRecordInfo> recordInfo() const { return m_info; }

    QString recordName() const;
    QDateTime updateDataTime() const;
    // The record row's IsPrivate flag.
    bool canShared() const;
    // The id of the lesson the record belongs to.
    QUuid recordGuid() const;

public slots:
    void setRecordName(QString record_name);
    void setUpdateDataTime(QDateTime update_date_time);
    void setCanShared(bool can_shared);
    void setRecordGuid(QUuid course_id);

signals:
    void recordNameChanged(QString record_name);
    void updateDataTimeChanged(QDateTime update_date_time);
    void canSharedChanged(bool is_my_self);
    void recordGuidChanged(QUuid course_id);

private:
    // The record the setters write; a profile without one gets a record of its own first.
    KxCourseRecordInfo& record();

    QSharedPointer<KxCourseRecordInfo> m_info;
};
