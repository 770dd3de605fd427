/*
 * Backs the home page: it hands QML the models to show, shares a lesson's evaluation with the
 * selected members and searches for organisations and groups. Progress reaches the page as state
 * texts such as Share.Ing or Search.Fail through change signals. A share first brings the record
 * to the cloud by one of three routes, then sends the share request; after its outcome a
 * single-shot timer puts the state back to Share.Init. The selection and search lists belong to
 * the shared account details, so clearing them here affects every user of those lists.
 */
#include "app/kxhomepageviewmodel.h"

#include "account/kxaccountdetails.h"
#include "account/kxmemberlist.h"
#include "account/kxmessagemode.h"
#include "account/kxorganizelist.h"
#include "account/kxorganizeuiitem.h"
#include "core/kxlogwriter.h"
#include "evaluation/kximagemode.h"
#include "lessons/kxcoursedbhelper.h"
#include "lessons/kxcoursedetails.h"
#include "lessons/kxcoursemodel.h"
#include "lessons/kxcourserecordinfo.h"
#include "lessons/kxcourserecordprofile.h"
#include "lessons/kxcourserecordprofilemodel.h"
#include "lessons/kxcoursesortfilterproxymodel.h"
#include "platform/cirrolink/evaluationinfo.h"
#include "platform/cirrolink/organize.h"
#include "templates/kxindicatordbhelper.h"
#include "templates/kxsegmentindicatorsuit.h"

#include <QDebug>
#include <QJsonObject>
#include <QQmlEngine>
#include <QTimer>

namespace {
const char* const kShareTag = "KxHomePageViewModel::shareEvaluation";
const char* const kShareInfoTag = "KxHomePageViewModel::ShareEvaluationInfo";

int signedInAccount()
{
    return KxAccountDetails::instance()->accountId();
}

// An object without a parent that an invokable method returns to QML would otherwise become the
// engine's property and could be garbage-collected while this class still holds its pointer.
void keepOnProgramSide(QObject* object)
{
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
}
} // namespace

// The parent argument is ignored and the base gets none, so whoever creates the view model also
// has to see to its deletion.
KxHomePageViewModel::KxHomePageViewModel(QObject* /*parent*/)
    : KXEvaluationAttribute(nullptr)
    , m_resetTimer(new QTimer(this))
{
    m_resetTimer->setInterval(kResetIntervalMs);
    m_resetTimer->setSingleShot(true);
    connect(m_resetTimer, &QTimer::timeout, this, &KxHomePageViewModel::OnTimerEvent);
}

// The course view, the messages and the indicator suit are made without a parent and withheld from
// the QML engine, so they have to be deleted here. A getter that was never called leaves its
// pointer null, and deleting null does nothing.
KxHomePageViewModel::~KxHomePageViewModel()
{
    delete m_resetTimer;
    delete m_courseView;
    delete m_messages;
    delete m_segmentSuit;
}

void KxHomePageViewModel::setShareResult(QString share_result)
{
    if (m_shareResult == share_result)
        return;
    m_shareResult = share_result;
    emit shareResultChanged(m_shareResult);
}

void KxHomePageViewModel::setSearchResult(QString search_result)
{
    if (m_searchResult == search_result)
        return;
    m_searchResult = search_result;
    emit searchResultChanged(m_searchResult);
}

void KxHomePageViewModel::OnTimerEvent()
{
    m_resetTimer->stop();
    setShareResult(QStringLiteral("Share.Init"));
}

void KxHomePageViewModel::goTo(QString) { }
void KxHomePageViewModel::quit() { }
void KxHomePageViewModel::viewMessages() { }

// The suit is made once, but emptied and read again at every call, so QML gets the same object
// with fresh content. A caller that still shows it sees the content change too.
QObject* KxHomePageViewModel::getSegmentIndicatorSuit()
{
    if (!m_segmentSuit) {
        m_segmentSuit = new KxSegmentIndicatorSuit;
        keepOnProgramSide(m_segmentSuit);
    }
    KxIndicatorDBHelper helper;
    helper.setAccountId(signedInAccount());
    m_segmentSuit->Clear();
    m_segmentSuit->FromJson(helper.GetContentDocument(4, QUuid()));
    return m_segmentSuit;
}

KxCourseSortFilterProxyModel* KxHomePageViewModel::getCourseModel()
{
    if (!m_courseView) {
        m_courseView = new KxCourseSortFilterProxyModel;
        keepOnProgramSide(m_courseView);
        m_courseView->setSourceModel(KxCourseModel::instance());
        m_courseView->setSortRole(257);
        m_courseView->sort(0, Qt::AscendingOrder);
    }
    return m_courseView;
}

QObject* KxHomePageViewModel::getMessageModel()
{
    if (!m_messages) {
        m_messages = new KxMessageMode;
        keepOnProgramSide(m_messages);
        m_messages->setAccountId(signedInAccount());
    }
    return m_messages;
}

QObject* KxHomePageViewModel::getImageMode()
{
    if (!m_imageMode) {
        m_imageMode = new KxImageMode(this, QUuid());
        keepOnProgramSide(m_imageMode);
    }
    return m_imageMode;
}

// The details object is shared by the whole program, so the engine must not own it. The flag
// limits the ownership call to the first request.
QObject* KxHomePageViewModel::getUserDetailMode()
{
    KxAccountDetails* details = KxAccountDetails::instance();
    if (!m_detailsOwnershipSet) {
        keepOnProgramSide(details);
        m_detailsOwnershipSet = true;
    }
    return details;
}

// Shows the failure until the timer fires. Starting a timer that already runs restarts it, so the
// latest outcome gets the full interval.
void KxHomePageViewModel::failShare()
{
    setShareResult(QStringLiteral("Share.Fail"));
    m_resetTimer->start();
}

// Checks the lesson, takes copies of the record id and the recipients, clears the selection, and
// then picks the route by which the record gets to the cloud. Each route ends in the same handler,
// which either sends the share request or reports the failure.
void KxHomePageViewModel::shareEvaluation(QVariant course_item)
{
    // A variant that holds no object, or an object of another type, gives null here; the call then
    // ends without touching the share state.
    KxCourseDetails* lesson = qobject_cast<KxCourseDetails*>(course_item.value<QObject*>());
    if (!lesson)
        return;
    logLine(kShareTag,
        QStringLiteral("start share evaluation %1(%2)").arg(lesson->courseName(), lesson->id().toString()));
    const KxCourseRecordProfileModel::ProfilePtr profile
        = lesson->getCourseRecordProfileModel()->firstProfile();
    setShareResult(QStringLiteral("Share.Ing"));
    if (!profile || !profile->recordInfo()) {
        logLine(kShareTag, QStringLiteral("evaluation record is null!"));
        failShare();
        return;
    }
    const QUuid recordId = profile->recordInfo()->recordId;
    // Ids and names have to be read before resetList() below, which empties the selected members.
    // The request later works only with the captured copy of the ids.
    const QVector<int> accountIds = KxAccountDetails::instance()->selectedMemberList()->GetAccountIds();
    QStringList names;
    for (const KxMemberUiItemPtr& member : KxAccountDetails::instance()->selectedMemberList()->items())
        names.append(member->userName().isEmpty() ? member->accountName() : member->userName());
    if (names != m_sharedWith) {
        m_sharedWith = names;
        emit sharedWithChanged(m_sharedWith);
    }
    resetList();
    // Without recipients there is nothing to send, so the state goes straight back from Share.Ing
    // to Share.Init and no timer is needed.
    if (accountIds.isEmpty()) {
        logLine(kShareTag, QStringLiteral("selected_ids.isEmpty()"));
        setShareResult(QStringLiteral("Share.Init"));
        return;
    }

    // Answers may arrive after this view model is gone; the guarded pointer is then null and the
    // handler stops before using it.
    QPointer<KxHomePageViewModel> self(this);
    // A lesson object that goes while its road runs (a reload after another sign-in) never calls
    // the road's handler back: its going ends the share as that road's failure. The share ends
    // once, by whichever comes first.
    struct Ending {
        bool ended = false;
        QMetaObject::Connection onLessonGone;
    };
    // Shared, because the handler is copied into the route's callback and into the destroyed
    // connection; both copies must see the same flag and connection.
    const auto ending = QSharedPointer<Ending>::create();
    // Each road's handler reports its step with the flag as a number, then shares or fails.
    auto step = [self, accountIds, ending, lesson](const char* successLine, const char* failureLine) {
        auto handler = [self, accountIds, ending, successLine, failureLine](QUuid sharedRecord, bool ok) {
            if (ending->ended)
                return;
            // The flag is set before any further work, so whatever the steps below set off, a
            // second call of the handler returns at once.
            ending->ended = true;
            QObject::disconnect(ending->onLessonGone);
            if (!self)
                return;
            // The flag is printed as a number: a successful upload logs "UpLoad add course success
            // record is: 1", a failed one puts 0 into the failure text.
            logLine(kShareTag, QString::fromUtf8(ok ? successLine : failureLine).arg(ok ? 1 : 0));
            if (ok)
                self->ShareEvaluationInfo(sharedRecord, accountIds);
            else
                self->failShare();
        };
        // The connection is made while step() runs, before the route starts, so even an answer
        // given at once finds it in place to disconnect. With this view model as context, Qt drops
        // the connection when the view model goes. One share may call step() only once, since a
        // second call would overwrite the stored connection.
        ending->onLessonGone = QObject::connect(
            lesson, &QObject::destroyed, self.data(), [handler] { handler(QUuid(), false); });
        return handler;
    };
    // The order of the tests matters: a lesson that exists only here is added as a whole, whatever
    // its record id is. Otherwise a record id that is set means an update, and a null one means
    // that only the record has to be uploaded.
    if (lesson->onlyInHere()) {
        logLine(kShareTag, QStringLiteral("课程未上云"));
        lesson->AddCourse(step(
            "UpLoad add course success record is: %1", "UpLoad add course on the failure of cloud is: %1"));
    } else if (!recordId.isNull()) {
        logLine(kShareTag, QStringLiteral("记录已上云"));
        auto updated
            = step("update course success record is: %1", "update course on the failure of cloud is: %1");
        // The lesson ignores an update while its upload or another transfer runs and never answers;
        // the share must not wait for an answer that does not come.
        if (lesson->uploadState() == KxCourseDetails::kUploading || lesson->transferInProgress()) {
            // Ends the share through the common handler instead of calling failShare() directly,
            // so the destroyed connection is removed and the failure is logged.
            updated(recordId, false);
            return;
        }
        // The update uploads the record again; the id the cloud then keeps in the row is shared.
        QPointer<KxCourseDetails> updatedLesson(lesson);
        // The id is read again after the update: if the row held A before and holds B now, B is
        // shared. A stays in use when the lesson is gone or the row has no id. The lesson is held
        // by a guarded pointer, because it may vanish before the answer.
        lesson->UpdateCourse([updated, recordId, updatedLesson](bool ok) {
            QUuid shared = recordId;
            if (ok && updatedLesson) {
                const auto profile = updatedLesson->getCourseRecordProfileModel()->firstProfile();
                if (profile && profile->recordInfo() && !profile->recordInfo()->recordId.isNull())
                    shared = profile->recordInfo()->recordId;
            }
            updated(shared, ok);
        });
    } else {
        logLine(kShareTag, QStringLiteral("记录未上云"));
        lesson->HandleUpload(step("HandleUpload add record success is: %1",
            "HandleUpload add record on the failure of cloud is: %1"));
    }
}

// The last step of a share, reached only after the record's route succeeded. Either outcome is
// shown until the reset timer fires, and an answer without a result object counts as a failure.
void KxHomePageViewModel::ShareEvaluationInfo(QUuid recordId, QVector<int> accountIds)
{
    QPointer<KxHomePageViewModel> self(this);
    velmora::evaluationinfo::Share(
        {}, &recordId, accountIds, [self](velmora::SharedPointer<velmora::InvokeResultOfBoolean> result) {
            if (!self)
                return;
            if (result && result->getSuccess()) {
                logLine(kShareInfoTag, QStringLiteral("分享课程成功了~~~~~~~~~~~~~"));
                self->setShareResult(QStringLiteral("Share.Success"));
            } else {
                logLine(kShareInfoTag, QStringLiteral("分享课程失败了哈~~~~~~~~~~~~~"));
                self->setShareResult(QStringLiteral("Share.Fail"));
            }
            self->m_resetTimer->start();
        });
}

void KxHomePageViewModel::searchOrganizeInfos(QString search_text)
{
    KxAccountDetails* details = KxAccountDetails::instance();
    details->searchOrganizeList()->Clear();
    // Each search takes the next number and its answer carries it along: if search 1 is still
    // running when search 2 starts, the counter is 2 and the late answer numbered 1 is dropped.
    const quint64 serial = ++m_searchSerial;
    const int accountId = details->accountId();
    QPointer<KxHomePageViewModel> self(this);
    velmora::organize::LoadGroupOrganizeUsers({}, &accountId, &search_text,
        [self, serial](velmora::SharedPointer<velmora::InvokeResultOf<velmora::GroupOrganizeUsers>> result) {
            // An answer of an older search would mix its rows into the newer one's.
            if (!self || serial != self->m_searchSerial)
                return;
            if (!result || !result->getSuccess()) {
                qDebug() << "searchState::kFail";
                self->setSearchResult(QStringLiteral("Search.Fail"));
                return;
            }
            const auto found = result->getData();
            // An answer may succeed without data. decltype only names the return type and does not
            // evaluate the call, so a null pointer is not followed and an empty list of the right
            // type results.
            const auto organizes = found ? found->getOrganizeUsers() : decltype(found->getOrganizeUsers())();
            const auto groups = found ? found->getGroupUsers() : decltype(found->getGroupUsers())();
            // Rows of one kind are enough for a success; only when both lists are empty is the
            // answer reported as no result.
            if (organizes.isEmpty() && groups.isEmpty()) {
                qDebug() << "searchState::kNoResult";
                self->setSearchResult(QStringLiteral("Search.NoResult"));
                return;
            }
            KxOrganizeList* list = KxAccountDetails::instance()->searchOrganizeList();
            list->MergeOrganizeUsers(organizes);
            list->MergeGroupUsers(groups);
            // Marking comes after both merges so that it covers the new rows, and the state
            // changes last, when the page can already read the complete list.
            list->MarkSelectedMembers();
            qDebug() << "searchState::kSuccess";
            self->setSearchResult(QStringLiteral("Search.Success"));
        });
}

// The choice of recipients is spread over the member list, its count, the search results and the
// marks in the organisation list. They are cleared together, since a mark left behind would show a
// member who is no longer selected.
void KxHomePageViewModel::resetList()
{
    KxAccountDetails* details = KxAccountDetails::instance();
    details->selectedMemberList()->Clear();
    details->searchOrganizeList()->Clear();
    details->selectedMemberList()->setSelectedCount(0);
    details->organizeList()->ClearSelection();
}

void KxHomePageViewModel::resetSearchList()
{
    setSearchResult(QStringLiteral("Search.Init"));
    KxAccountDetails::instance()->searchOrganizeList()->Clear();
}

// A variant of another type and a null item are both ignored, so the current organisation stays as
// it was.
void KxHomePageViewModel::setCurrentOrganizeInfo(QVariant organize_item)
{
    if (!organize_item.canConvert<KxOrganizeUiItemPtr>())
        return;
    const KxOrganizeUiItemPtr organize = organize_item.value<KxOrganizeUiItemPtr>();
    if (organize)
        KxAccountDetails::instance()->setCurrentOrganizeGuid(organize->organizeGuid());
}

int KxHomePageViewModel::findOrganizeIndex(QUuid organize_guid)
{
    return KxAccountDetails::instance()->organizeList()->FindOrganizeIndex(organize_guid);
}

KxOrganizeList* KxHomePageViewModel::getOrganizeList()
{
    // No parent and no ownership set: the QML engine takes the list over and deletes it.
    auto* list = new KxOrganizeList;
    // When the saved file cannot be opened, the list stays empty but is still returned, so QML
    // never has to handle null here.
    bool opened = false;
    const QJsonObject saved = KxAccountDetails::ReadSavedFile(&opened);
    if (opened)
        list->FromJson(saved.value(QStringLiteral("organizeInfo")));
    return list;
}

// Works on a newly read list, not on the one in the account details. As it comes from
// getOrganizeList(), the QML engine owns this one as well.
KxOrganizeList* KxHomePageViewModel::getSelectedOrganizeList()
{
    KxOrganizeList* list = getOrganizeList();
    list->ToggleSelectedMembers();
    return list;
}

KxOrganizeList* KxHomePageViewModel::getShareRecipientList(QObject* organize_list)
{
    // No parent and no ownership set: the QML engine takes the list over and deletes it.
    auto* source = qobject_cast<KxOrganizeList*>(organize_list);
    // A null object or one of another type gives an empty list instead of null.
    if (!source)
        return new KxOrganizeList;
    return source->RecipientsFor(KxAccountDetails::instance()->accountId());
}

void KxHomePageViewModel::ReLoadCourse()
{
    logLine("KxHomePageViewModel::ReLoadCourse", QString());
    // The shared model is emptied before the lessons are read again, so rows from before the
    // reload do not remain. The helper needs the account id before GetAll() is called.
    KxCourseModel::instance()->Clear();
    KxCourseDBHelper helper;
    helper.setAccountId(signedInAccount());
    helper.GetAll();
}
