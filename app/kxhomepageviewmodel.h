#pragma once

#include "lessons/kxevaluationattribute.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <QVector>

#include <memory>

class KxCourseDetails;
class KxCourseSortFilterProxyModel;
class KxImageMode;
class KxMessageMode;
class KxOrganizeList;
class KxSegmentIndicatorSuit;
class QTimer;

// The home page of the QML interface, published as "homePageViewModel": it hands out the lesson
// list view (newest first), the message list, the account's segment set, the picture helper and
// the account details; it shares a lesson's evaluation record with members of the account's
// organisations (adding or uploading the lesson first when the cloud lacks it) and searches the
// cloud's organisations and groups. shareResult and searchResult tell how a share or a search went.
// One object per run, made by the root model at the first sign-in. GUI thread only.
class KxHomePageViewModel : public KXEvaluationAttribute {
    Q_OBJECT
    Q_PROPERTY(QString shareResult READ shareResult WRITE setShareResult NOTIFY shareResultChanged)
    Q_PROPERTY(QString searchResult READ searchResult WRITE setSearchResult NOTIFY searchResultChanged)
    // Whom the last share started went to (their names as the lists show them): the choice is
    // cleared when the share starts, so that the outcome can still say who received it.
    Q_PROPERTY(QStringList sharedWith READ sharedWith NOTIFY sharedWithChanged)
public:
    // The parent is not taken: the object and its base stay without one (the root model owns it).
    explicit KxHomePageViewModel(QObject* parent = nullptr);
    ~KxHomePageViewModel() override;

    // The reset timer's interval: 2000 ms after an outcome, shareResult returns to "Share.Init".
    static constexpr int kResetIntervalMs = 2000;

    QString shareResult() const { return m_shareResult; }
    QString searchResult() const { return m_searchResult; }
    QStringList sharedWith() const { return m_sharedWith; }

    Q_INVOKABLE void goTo(QString target);
    Q_INVOKABLE void quit();
    Q_INVOKABLE void viewMessages();
    // The account's segment set, filled again from the database on every call.
    Q_INVOKABLE QObject* getSegmentIndicatorSuit();
    // The lesson list, newest first; made and sorted on the first call.
    Q_INVOKABLE KxCourseSortFilterProxyModel* getCourseModel();
    // The message list; made on the first call for the account signed in then.
    Q_INVOKABLE QObject* getMessageModel();
    Q_INVOKABLE QObject* getImageMode();
    // The account details (not owned here).
    Q_INVOKABLE QObject* getUserDetailMode();
    // Shares the first evaluation record of the lesson (a KxCourseDetails) with the selected members.
    Q_INVOKABLE void shareEvaluation(QVariant course_item);
    Q_INVOKABLE void searchOrganizeInfos(QString search_text);
    Q_INVOKABLE void resetList();
    Q_INVOKABLE void resetSearchList();
    Q_INVOKABLE void setCurrentOrganizeInfo(QVariant organize_item);
    Q_INVOKABLE int findOrganizeIndex(QUuid organize_guid);
    // A new list of the organisations of the saved account details; QML owns it.
    Q_INVOKABLE KxOrganizeList* getOrganizeList();
    // getOrganizeList() with the selected members marked.
    Q_INVOKABLE KxOrganizeList* getSelectedOrganizeList();
    // The colleagues the share dialog offers from an organisation list (the account's own or a
    // search's): a new list without the signed-in teacher, each colleague once; QML owns it.
    Q_INVOKABLE KxOrganizeList* getShareRecipientList(QObject* organize_list);

    // The message list when it was made, else null.
    KxMessageMode* messageModel() const { return m_messages; }

    // Reloads the lesson list from the signed-in account's database.
    void ReLoadCourse();
    // The last step of a share: the record goes to the accounts.
    void ShareEvaluationInfo(QUuid recordId, QVector<int> accountIds);

public slots:
    void setShareResult(QString share_result);
    void setSearchResult(QString search_result);
    void OnTimerEvent();

signals:
    void shareResultChanged(QString share_result);
    void searchResultChanged(QString search_result);
    void sharedWithChanged(QStringList shared_with);

private:
    void failShare();

    QString m_shareResult = QStringLiteral("Share.Init");
    QString m_searchResult = QStringLiteral("Search.Init");
    QStringList m_sharedWith;
    QTimer* m_resetTimer = nullptr; // child
    KxSegmentIndicatorSuit* m_segmentSuit = nullptr; // owned
    KxCourseSortFilterProxyModel* m_courseView = nullptr; // owned
    KxMessageMode* m_messages = nullptr; // owned
    KxImageMode* m_imageMode = nullptr; // child
    bool m_detailsOwnershipSet = false;
    // The running search; an answer of an older one is dropped.
    quint64 m_searchSerial = 0;
};
