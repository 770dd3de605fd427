#include "lessons/kxcoursemodel.h"

#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "core/kxlogwriter.h"
#include "lessons/kxcoursedbhelper.h"
#include "lessons/kxcoursedetails.h"
#include "lessons/kxcoursesaver.h"
#include "lessons/kxmaterialconfig.h"
#include "lessons/kxoriginalcoursewaremodel.h"
#include "platform/cirrolink/course.h"
#include "templates/kxactivityindicatorstoremodel.h"
#include "templates/kxevaluationindicatorstoremodel.h"
#include "templates/kxgeneralattribute.h"
#include "templates/kxseatstablestoremodel.h"
#include "templates/kxtemplatefilereader.h"

#include <QJsonDocument>
#include <QPointer>
#include <QQmlEngine>
#include <QVector>

#include <algorithm>

namespace {
constexpr int kCourseItemRole = Qt::UserRole + 1; // 257
constexpr int kCourseItemPtrRole = Qt::UserRole + 2; // 258

int signedInAccount()
{
    return KxAccountDetails::instance()->accountId();
}

// Whether the lesson's rows are gone.
bool deleteRows(int accountId, const QUuid& id)
{
    KxCourseDBHelper helper;
    helper.setAccountId(accountId);
    if (helper.DeleteCourse(id) == 0)
        return true;
    logLine("KxCourseModel::deleteRows",
        QStringLiteral("account %1: the rows of lesson %2 could not be deleted.")
            .arg(accountId)
            .arg(id.toString()));
    return false;
}

// Copies the descriptive fields, the times, the creator's name and the favourite flag; the
// flags that the tables and the transfer keep, the ids and the creator stay the target's own.
void copyFields(KxCourseDetails* target, const KxCourseDetails& given, const char* tag, bool logFavorite)
{
    target->setAsOpenClass(given.asOpenClass());
    target->setClassName(given.className());
    target->setCourseDatetime(given.courseDatetime());
    target->setCourseName(given.courseName());
    logLine(tag, QStringLiteral("courseName: %1").arg(given.courseName()));
    target->setCreateDateTime(given.createDateTime());
    target->setCreatorName(given.creatorName());
    target->setGradeSection(given.gradeSection());
    if (logFavorite)
        logLine(tag,
            QStringLiteral("KxCourseModel::Update change isFavorite is:  %1")
                .arg(given.isFavorite() ? 1 : 0));
    target->setIsFavorite(given.isFavorite());
    target->setLessonType(given.lessonType());
    target->setName(given.name());
    target->setRemark(given.remark());
    target->setSchoolName(given.schoolName());
    target->setSubject(given.subject());
    target->setTeacherName(given.teacherName());
    target->setUpdateDateTime(given.updateDateTime());
}

} // namespace

const QString KxCourseModel::kNormal = QStringLiteral("kNormal");
const QString KxCourseModel::kSharedLessonNotSaved
    = QStringLiteral("这节课是同事分享的, 只能查看, 修改不能保存; 创建者的修改会照常同步过来");
const QString KxCourseModel::kDeleteSuccess = QStringLiteral("kDeleteSuccess");
const QString KxCourseModel::kDeleteFailed = QStringLiteral("kDeleteFailed");

KxCourseModel* KxCourseModel::instance()
{
    static KxCourseModel model;
    return &model;
}

KxCourseModel::KxCourseModel(QObject* parent)
    : QAbstractListModel(parent)
    , m_originalCoursewares(new KxOriginalCoursewareModel)
    , m_courseStatus(kNormal)
{
    // Once the rows it follows are there.
    m_transfers = new KxLessonTransfers(this, this);
    // The destructor logs; the log writer made first is destroyed after this model at exit.
    KxLogWriter::instance();
    QQmlEngine::setObjectOwnership(m_originalCoursewares, QQmlEngine::CppOwnership);
    m_originalCoursewares->AppendAddEntry();
}

KxCourseModel::~KxCourseModel()
{
    delete m_originalCoursewares;
    m_originalCoursewares = nullptr;
    Clear();
    // The stores go with the list that hands them out. A store never made is not made for this.
    KxActivityIndicatorStoreModel::Destroy();
    KxSeatsTableStoreModel::Destroy();
    KxEvaluationIndicatorStoreModel::Destroy();
}

void KxCourseModel::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void KxCourseModel::setCourseStatus(const QString& courseStatus)
{
    if (courseStatus == m_courseStatus)
        return;
    m_courseStatus = courseStatus;
    emit courseStatusChanged(courseStatus);
}

KxActivityIndicatorStoreModel* KxCourseModel::getActivityIndicatorStoreModel()
{
    return KxActivityIndicatorStoreModel::instance();
}

KxEvaluationIndicatorStoreModel* KxCourseModel::getEvaluationIndicatorStoreModel()
{
    return KxEvaluationIndicatorStoreModel::instance();
}

KxSeatsTableStoreModel* KxCourseModel::getSeatsTableStoreModel()
{
    return KxSeatsTableStoreModel::instance();
}

KxCourseDetails* KxCourseModel::createCourse()
{
    m_originalCoursewares->Clear();
    m_currentCourse.reset(new KxCourseDetails);
    KxCourseDetails* lesson = m_currentCourse.data();
    QQmlEngine::setObjectOwnership(lesson, QQmlEngine::CppOwnership);
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
    KxAccountDetails* account = KxAccountDetails::instance();
    lesson->setId(QUuid::createUuid());
    lesson->setRecordId(QUuid());
    lesson->setName(now.toString(QStringLiteral("yyyy/MM/dd HH:mm")));
    lesson->setCourseDatetime(now);
    lesson->setCreateDateTime(now);
    lesson->setUpdateDateTime(now);
    lesson->setCreatorId(account->accountId());
    lesson->setCreatorName(account->realName());
    lesson->setIsPrivate(true);
    // The stores still hold the templates of the lesson edited before (a colleague's stand-ins
    // among them): a new lesson starts from this account's defaults instead.
    for (KxStoreGeneralViewModel* store :
        { static_cast<KxStoreGeneralViewModel*>(getActivityIndicatorStoreModel()),
            static_cast<KxStoreGeneralViewModel*>(getEvaluationIndicatorStoreModel()),
            static_cast<KxStoreGeneralViewModel*>(getSeatsTableStoreModel()) }) {
        KxIndicatorGeneralAttribute* chosen = store->defaultIndicator();
        store->setShiftyItem(chosen);
        store->setShiftyIndex(chosen ? store->items().indexOf(chosen) : -1);
    }
    return lesson;
}

void KxCourseModel::cancelCreateCourse()
{
    m_currentCourse.reset();
}

void KxCourseModel::finishCreateCourse()
{
    if (!m_currentCourse)
        return;
    // Held here: a slot of the save may replace the current lesson.
    const LessonPtr lesson = m_currentCourse;
    saveCourse(lesson.data());
    addCurrentCourse();
}

bool KxCourseModel::evaluateCourse(KxCourseDetails* course_details)
{
    const QString refusal = evaluationRefusal(course_details);
    if (!refusal.isEmpty()) {
        logLine("KxCourseModel::evaluateCourse", refusal);
        // No model of another lesson stays published for the page to evaluate.
        KxCourseDetails::PublishEvaluationModel(nullptr);
        return false;
    }
    course_details->Evaluate();
    return true;
}

QString KxCourseModel::evaluationRefusal(KxCourseDetails* course_details) const
{
    if (!course_details)
        return QStringLiteral("没有选中课程, 不能评课");
    if (!course_details->isPrivate())
        return QStringLiteral("这节课是同事分享的, 只能查看报告, 不能评课");
    return QString();
}

void KxCourseModel::previewCourse(KxCourseDetails* course_details)
{
    if (course_details)
        course_details->Preview();
}

void KxCourseModel::chooseFromStores(KxCourseSaver& saver)
{
    saver.setChosen(KxMaterialConfig::activityIndicatorKey,
        qobject_cast<KxGeneralAttribute*>(KxActivityIndicatorStoreModel::instance()->shiftyItem()));
    saver.setChosen(KxMaterialConfig::evaluationIndicatorKey,
        qobject_cast<KxGeneralAttribute*>(KxEvaluationIndicatorStoreModel::instance()->shiftyItem()));
    saver.setChosen(KxMaterialConfig::seatsTableKey,
        qobject_cast<KxGeneralAttribute*>(KxSeatsTableStoreModel::instance()->shiftyItem()));
}

int KxCourseModel::saveCourse(KxCourseDetails* course_details)
{
    m_saveFailure.clear();
    if (!course_details)
        return KxCourseSaver::NoLesson;
    // A colleague's shared lesson can never be uploaded from here (only its creator may change it
    // in the cloud): a save would hold it unsent for good, so that the owner's later edits never
    // reached it, and would write into the owner's record row. It is refused, and nothing changes.
    if (!course_details->isPrivate()) {
        m_saveFailure = kSharedLessonNotSaved;
        logLine("KxCourseModel::saveCourse", m_saveFailure);
        return KxCourseSaver::SharedLesson;
    }
    // What is saved here is not in the cloud until the lesson's next upload; the row keeps that.
    course_details->setNeedUpload(true);
    KxCourseSaver saver(signedInAccount());
    chooseFromStores(saver);
    const int result = saver.save(course_details, *m_originalCoursewares);
    m_saveFailure = saver.failure();
    return result;
}

void KxCourseModel::changeCurrentCourse(KxCourseDetails* course_details)
{
    static const QString tag = QStringLiteral("KxCourseModel::changeCurrentCourse");
    for (const LessonPtr& row : qAsConst(m_rows)) {
        if (row.data() == course_details && course_details) {
            m_currentCourse = row;
            break;
        }
    }
    logLine(tag, QStringLiteral("changeCurrentCourse editCourseItem"));
    m_originalCoursewares->Clear();
    if (!course_details)
        return;
    // Held: the stores' signals reach QML, which may drop the lesson meanwhile.
    QPointer<KxCourseDetails> lesson(course_details);
    const QUuid id = lesson->id();
    const bool isPrivate = lesson->isPrivate();

    QJsonDocument spec;
    KxCourseDBHelper helper;
    helper.setAccountId(signedInAccount());
    helper.GetMaterialContentSpec(lesson->creatorId(), id, &spec);
    const KxMaterialConfig config(spec.object());
    logLine(tag,
        QStringLiteral("materialContentSpec is ")
            + QString::fromUtf8(QJsonDocument(config.object()).toJson(QJsonDocument::Indented)));

    if (config.object().contains(KxMaterialConfig::originalCoursewaresKey)) {
        QList<QUrl> urls;
        for (const QString& file : config.originalCoursewareFiles(KxDirHelper::materialDir(id), tag))
            urls.append(QUrl::fromLocalFile(file));
        m_originalCoursewares->AddList(urls);
    }

    const struct {
        const QString& key;
        KxStoreGeneralViewModel* (*store)();
        QString (*folder)(const QUuid&); // where the lesson keeps its copy of the document
    } stores[] = {
        { KxMaterialConfig::activityIndicatorKey,
            [] { return static_cast<KxStoreGeneralViewModel*>(KxActivityIndicatorStoreModel::instance()); },
            &KxDirHelper::activityIndicatorDir },
        { KxMaterialConfig::evaluationIndicatorKey,
            [] { return static_cast<KxStoreGeneralViewModel*>(KxEvaluationIndicatorStoreModel::instance()); },
            &KxDirHelper::evaluationIndicatorDir },
        { KxMaterialConfig::seatsTableKey,
            [] { return static_cast<KxStoreGeneralViewModel*>(KxSeatsTableStoreModel::instance()); },
            &KxDirHelper::seatsTableDir },
    };
    for (const auto& entry : stores) {
        KxStoreGeneralViewModel* store = entry.store();
        // The lesson shows its own configuration alone: a key it lacks chooses nothing, whatever
        // the lesson edited before chose (a save would store that choice in this lesson).
        if (!config.object().contains(entry.key)) {
            store->setShiftyItem(nullptr);
            store->setShiftyIndex(-1);
            continue;
        }
        const QUuid templateId(config.entry(entry.key).value(QStringLiteral("guid")).toString());
        // A lesson of another account names templates this account's store may not hold: a
        // stand-in shows their names and the content of the lesson's own copy.
        if (isPrivate) {
            store->ShiftTo(templateId);
        } else {
            QJsonDocument content;
            KxTemplateFileReader::read(entry.folder(id) + templateId.toString() + QStringLiteral(".json"),
                entry.key == KxMaterialConfig::seatsTableKey ? KxTemplateFileReader::Shape::Object
                                                             : KxTemplateFileReader::Shape::Array,
                tag, QStringLiteral("课程没有模板文件"), content);
            store->ShiftToStandIn(templateId, config.displayName(entry.key), content);
        }
        store->setShiftyIndex(
            store->items().indexOf(qobject_cast<KxIndicatorGeneralAttribute*>(store->shiftyItem())));
    }
}

void KxCourseModel::addCurrentCourse()
{
    if (!m_currentCourse)
        return;
    for (const LessonPtr& row : qAsConst(m_rows)) {
        if (row == m_currentCourse)
            return;
    }
    append(m_currentCourse);
}

void KxCourseModel::removeCurrentCourse()
{
    if (m_currentCourse)
        deleteRows(signedInAccount(), m_currentCourse->id());
}

bool KxCourseModel::RemoveLesson(const KxCourseDetails* lesson)
{
    const int row = indexOf(lesson);
    if (row < 0 || row >= m_rows.size())
        return false;
    const QUuid id = lesson->id();
    // The rows first: a lesson whose rows stay is listed again at the next start, so it stays
    // listed now.
    if (!deleteRows(signedInAccount(), id))
        return false;
    removeById(id);
    return true;
}

void KxCourseModel::removeById(const QUuid& id)
{
    const int row = indexOfId(id);
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    const LessonPtr gone = m_rows.takeAt(row);
    forgetRowIndex();
    endRemoveRows();
}

void KxCourseModel::removeCourse(KxCourseDetails* course_details)
{
    if (!course_details)
        return;
    const int account = signedInAccount();
    // Only the lesson's creator may withdraw it from the cloud; a lesson shared by another
    // account, or one never registered, leaves this list and the tables only.
    if (course_details->onlyInHere() || course_details->creatorId() != account) {
        setCourseStatus(RemoveLesson(course_details) ? kDeleteSuccess : kDeleteFailed);
        return;
    }
    const QUuid id = course_details->id();
    const QPointer<KxCourseModel> self(this);
    // The answer is the lesson id's, not the object's: a reload meanwhile replaces the object by
    // another of the same id, and a lesson withdrawn in the cloud must not stay listed and stored.
    velmora::course::Delete(QSharedPointer<bool>(), { id },
        [self, id, account](velmora::SharedPointer<velmora::InvokeResultOfInt32> result) {
            if (!self)
                return;
            // Withdrawn but still stored: the rows go with the cloud's next page, which names the
            // lesson withdrawn; until then it stays listed, as it would be after a restart.
            const bool deleted = result && result->getSuccess() && deleteRows(account, id);
            // After another sign-in the list and its status are that account's; its lesson of the
            // same id (a shared one) goes with its own synchronisation.
            if (signedInAccount() != account)
                return;
            if (!deleted) {
                self->setCourseStatus(kDeleteFailed);
                return;
            }
            self->removeById(id);
            self->setCourseStatus(kDeleteSuccess);
        });
}

void KxCourseModel::changeFavorite(KxCourseDetails* course_details)
{
    static const char* tag = "KxCourseModel::changeFavorite";
    logLine(tag, QStringLiteral("collect button is pressed"));
    if (!course_details)
        return;
    const bool favorite = !course_details->isFavorite();
    KxCourseDBHelper helper;
    helper.setAccountId(signedInAccount());
    helper.SetFavorite(course_details->id(), favorite);
    logLine(tag,
        QStringLiteral(
            "KxCourseModel::changeFavorite course_details->onlyInHere() == true change isFavorite is:  %1")
            .arg(favorite ? 1 : 0));
    course_details->setIsFavorite(favorite);
}

void KxCourseModel::updateCourse(KxCourseDetails* course_details)
{
    static const char* tag = "KxCourseModel::updateCourse";
    if (!course_details)
        return;
    const int row = indexOfId(course_details->id());
    if (row >= 0) {
        const LessonPtr target = m_rows.at(row);
        copyFields(target.data(), *course_details, tag, false);
        return;
    }
    LessonPtr copy(new KxCourseDetails);
    QQmlEngine::setObjectOwnership(copy.data(), QQmlEngine::CppOwnership);
    copy->setId(course_details->id());
    copy->setRecordId(course_details->recordId());
    copy->setCreatorId(course_details->creatorId());
    copy->setIsPrivate(course_details->isPrivate());
    copyFields(copy.data(), *course_details, tag, false);
    append(copy);
    m_currentCourse.reset();
}

int KxCourseModel::rowCount(const QModelIndex& parent) const
{
    // A list has no children: a valid parent would make every row a parent of the whole list.
    return parent.isValid() ? 0 : m_rows.size();
}

QVariant KxCourseModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    if (row < 0 || row >= m_rows.size())
        return {};
    if (role == kCourseItemRole)
        return QVariant::fromValue(static_cast<QObject*>(m_rows.at(row).data()));
    if (role == kCourseItemPtrRole)
        return QVariant::fromValue(m_rows.at(row));
    return {};
}

QHash<int, QByteArray> KxCourseModel::roleNames() const
{
    return { { kCourseItemRole, "courseItem" }, { kCourseItemPtrRole, "courseItemPtr" } };
}

void KxCourseModel::Clear()
{
    logLine("KxCourseModel::Clear", QString());
    if (m_rows.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, m_rows.size() - 1);
    // The rows leave the list before the lessons go, so that no view reads a row being destroyed.
    const QList<LessonPtr> gone = std::exchange(m_rows, {});
    forgetRowIndex();
    endRemoveRows();
}

void KxCourseModel::append(const LessonPtr& lesson)
{
    beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size());
    m_rows.append(lesson);
    if (lesson) {
        if (m_rowIndexValid && !m_rowOfId.contains(lesson->id()))
            m_rowOfId.insert(lesson->id(), m_rows.size() - 1);
        connect(lesson.data(), &KXEvaluationAttribute::idChanged, this, &KxCourseModel::forgetRowIndex,
            Qt::UniqueConnection);
    }
    endInsertRows();
}

void KxCourseModel::append(const QList<LessonPtr>& lessons)
{
    for (const LessonPtr& lesson : lessons)
        append(lesson);
}

void KxCourseModel::Update(const QList<LessonPtr>& lessons)
{
    for (const LessonPtr& given : lessons) {
        if (!given)
            continue;
        const int row = indexOfId(given->id());
        if (row < 0)
            continue;
        // Hold the row's lesson: a slot on one of its signals may change the list.
        const LessonPtr target = m_rows.at(row);
        copyFields(target.data(), *given, "KxCourseModel::Update", true);
    }
}

void KxCourseModel::remove(const QSet<QUuid>& ids)
{
    // The rows are found first and removed from the last up, so that each removal leaves the
    // rows still to go where they were. A slot that changes the list meanwhile makes the next
    // row be looked up again.
    QVector<QPair<int, QUuid>> rows;
    for (const QUuid& id : ids) {
        const int row = indexOfId(id);
        if (row >= 0)
            rows.append({ row, id });
    }
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& entry : qAsConst(rows)) {
        int row = entry.first;
        if (row >= m_rows.size() || !m_rows.at(row) || m_rows.at(row)->id() != entry.second)
            row = indexOfId(entry.second);
        if (row < 0)
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        const LessonPtr gone = m_rows.takeAt(row);
        forgetRowIndex();
        endRemoveRows();
    }
}

int KxCourseModel::indexOf(const KxCourseDetails* lesson) const
{
    return lesson ? indexOfId(lesson->id()) : -1;
}

int KxCourseModel::indexOfId(const QUuid& id) const
{
    if (!m_rowIndexValid) {
        m_rowOfId.clear();
        m_rowOfId.reserve(m_rows.size());
        for (int row = 0; row < m_rows.size(); ++row) {
            if (m_rows.at(row) && !m_rowOfId.contains(m_rows.at(row)->id()))
                m_rowOfId.insert(m_rows.at(row)->id(), row);
        }
        m_rowIndexValid = true;
    }
    return m_rowOfId.value(id, -1);
}
