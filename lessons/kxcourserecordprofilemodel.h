#pragma once

#include "lessons/kxcourserecordinfo.h"
#include "lessons/kxcourserecordprofile.h"

#include <QAbstractListModel>
#include <QList>
#include <QSharedPointer>

// The finished evaluation records of one lesson, one profile per row: role 257
// "courseRecordProfile" (the profile) and 258 "courseRecordProfilePtr" (its shared pointer).
class KxCourseRecordProfileModel : public QAbstractListModel {
    Q_OBJECT
public:
    using ProfilePtr = QSharedPointer<KxCourseRecordProfile>;

    explicit KxCourseRecordProfileModel(QObject* parent = nullptr);
    ~KxCourseRecordProfileModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Removes every row, then adds one profile per finished record, in list order.
    void Reload(const QList<QSharedPointer<KxCourseRecordInfo>>& records);
    // The first profile, or null when the list is empty.
    ProfilePtr firstProfile() const;
    void Clear();
    void append(const ProfilePtr& profile);

private:
    QList<ProfilePtr> m_profiles;
};
