/*
 * Holds the details of one course record, announces changes to them, and remembers earlier school,
 * class and teacher names per account. The plain setters go through store(); those of the seven
 * required texts go through storeRequired(), which also works out afresh whether the record is
 * complete. FromJson() and GetCourseInfo() fill the fields through the same setters, so listeners
 * and the completeness flag follow. The histories are worked on in memory between LoadHistories()
 * and SaveHistories(), while setMatchHistoryType() and setMatchWord() pick from them the list
 * offered for matching.
 */
#include "lessons/kxevaluationattribute.h"

#include "account/kxaccountdetails.h"
#include "account/kxlessonlabels.h"
#include "core/kxdirhelper.h"
#include "core/kxlogwriter.h"
#include "core/kxsavefile.h"

#include <QFile>
#include <QtQml>

namespace {
// Milliseconds keep the course time whole through ToJson() and FromJson(), as in 08:07:06.009. The
// text names no time zone, and fromString() reads it as local time.
const QString dateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
const QString historySeparator = QStringLiteral(";;;;");
// These are the names on disk: changing one, even its spelling, leaves the histories already saved
// under it unread.
const QString schoolHistoryFile = QStringLiteral("shcool_name_history");
const QString classHistoryFile = QStringLiteral("class_name_history");
const QString teacherHistoryFile = QStringLiteral("teacher_name_history");

// True only when the value differed. The setters emit on that answer, so setting the same value
// again stays silent.
template <typename T> bool store(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

// Moves a used name to the front: {"B", "A"} with "A" becomes {"A", "B"}, without a second "A". An
// empty name leaves the list as it is.
void putFirst(QStringList& history, const QString& name)
{
    if (name.isEmpty())
        return;
    history.removeOne(name);
    history.prepend(name);
    // A loop, since a list read from a file can exceed the limit by more than one entry.
    while (history.size() > KXEvaluationAttribute::maxHistoryEntries)
        history.removeLast();
}
} // namespace

KXEvaluationAttribute::KXEvaluationAttribute(QObject* parent)
    : QObject(parent)
{
}

void KXEvaluationAttribute::registerTypes()
{
    // QML knows this class as KXHistoryType from the module KXQMLEnums 1.0, so this has to run
    // before a document with that import is loaded.
    qmlRegisterType<KXEvaluationAttribute>("KXQMLEnums", 1, 0, "KXHistoryType");
    qRegisterMetaType<KXEvaluationAttribute*>("KXEvaluationAttribute*");
}

void KXEvaluationAttribute::setId(QUuid id)
{
    if (store(m_id, id))
        emit idChanged(id);
}

void KXEvaluationAttribute::setRecordId(QUuid recordId)
{
    if (store(m_recordId, recordId))
        emit recordIdChanged(recordId);
}

void KXEvaluationAttribute::setAsOpenClass(bool asOpenClass)
{
    if (store(m_asOpenClass, asOpenClass))
        emit asOpenClassChanged(asOpenClass);
}

void KXEvaluationAttribute::setName(QString name)
{
    if (store(m_name, name))
        emit nameChanged(name);
}

void KXEvaluationAttribute::setEvaluationDatetime(QDateTime evaluationDateTime)
{
    if (store(m_evaluationDateTime, evaluationDateTime))
        emit evaluationDatetimeChanged(evaluationDateTime);
}

// For the texts that completeness depends on. The field is stored before setIsComplete() counts,
// and the caller emits its own signal afterwards, so a slot on isCompleteChanged runs first and
// already reads the new text.
bool KXEvaluationAttribute::storeRequired(QString& field, const QString& value)
{
    if (!store(field, value))
        return false;
    setIsComplete(true);
    return true;
}

void KXEvaluationAttribute::setCourseName(QString courseName)
{
    if (m_courseName == courseName)
        return;
    // Logged before the field is overwritten, while the old name is still there; the check above
    // keeps unchanged names out of the log.
    logLine("KXEvaluationAttribute::setCourseName",
        QStringLiteral("oldCourseName: %1  newCourseName: %2").arg(m_courseName, courseName));
    m_name = courseName;
    storeRequired(m_courseName, courseName);
    emit courseNameChanged(courseName);
}

void KXEvaluationAttribute::setTeacherName(QString teacherName)
{
    if (storeRequired(m_teacherName, teacherName))
        emit teacherNameChanged(teacherName);
}

void KXEvaluationAttribute::setSchoolName(QString schoolName)
{
    if (storeRequired(m_schoolName, schoolName))
        emit schoolNameChanged(schoolName);
}

void KXEvaluationAttribute::setClassName(QString className)
{
    if (storeRequired(m_className, className))
        emit classNameChanged(className);
}

void KXEvaluationAttribute::setGradeSection(QString gradeSection)
{
    if (storeRequired(m_gradeSection, gradeSection))
        emit gradeSectionChanged(gradeSection);
}

void KXEvaluationAttribute::setSubject(QString subject)
{
    if (storeRequired(m_subject, subject))
        emit subjectChanged(subject);
}

void KXEvaluationAttribute::setLessonType(QString lessonType)
{
    if (storeRequired(m_lessonType, lessonType))
        emit lessonTypeChanged(lessonType);
}

void KXEvaluationAttribute::setCourseDatetime(QDateTime courseDatetime)
{
    if (store(m_courseDatetime, courseDatetime))
        emit courseDatetimeChanged(courseDatetime);
}

void KXEvaluationAttribute::setRemark(QString remark)
{
    if (store(m_remark, remark))
        emit remarkChanged(remark);
}

void KXEvaluationAttribute::setCreatorId(int creatorId)
{
    if (store(m_creatorId, creatorId))
        emit creatorIdChanged(creatorId);
}

// The argument is ignored: the flag follows from the seven texts alone, so no caller can force it.
// Emptying the subject of a complete record turns it false, and filling it again turns it true.
void KXEvaluationAttribute::setIsComplete(bool)
{
    // A text of blanks counts as filled; remark and the date-times do not count.
    const bool complete = !m_courseName.isEmpty() && !m_lessonType.isEmpty() && !m_subject.isEmpty()
        && !m_schoolName.isEmpty() && !m_className.isEmpty() && !m_teacherName.isEmpty()
        && !m_gradeSection.isEmpty();
    if (store(m_isComplete, complete))
        emit isCompleteChanged(m_isComplete);
}

// Gives the member list itself, not a copy, so clearHistory() can empty it through the pointer.
// Any other type gives null, which callers have to check.
QStringList* KXEvaluationAttribute::history(int type)
{
    switch (type) {
    case SchoolHistory:
        return &m_schoolNameHistory;
    case ClassHistory:
        return &m_classNameHistory;
    case TeacherHistory:
        return &m_teacherNameHistory;
    default:
        return nullptr;
    }
}

void KXEvaluationAttribute::setMatchWord(QString matchWord)
{
    if (m_matchWord == matchWord)
        return;
    m_matchWord = matchWord.trimmed();
    emit matchWordChanged(matchWord);
    // Filters the whole history each time, not the previous matches, so a shortened word brings
    // entries back. With {"Class 3A", "Class 4B"} the word " 3 " is trimmed to "3" and leaves
    // "Class 3A"; "class" matches neither, as case counts. An empty word offers everything.
    if (const QStringList* source = history(m_matchHistoryType)) {
        if (m_matchWord.isEmpty()) {
            m_matchListInHistory = *source;
        } else {
            m_matchListInHistory.clear();
            for (const QString& entry : *source) {
                if (entry.contains(m_matchWord, Qt::CaseSensitive))
                    m_matchListInHistory.append(entry);
            }
        }
    }
    emit matchListInHistoryChanged(m_matchListInHistory);
}

void KXEvaluationAttribute::setMatchHistoryType(KXHistoryType matchHistoryType)
{
    if (m_matchHistoryType == matchHistoryType)
        return;
    m_matchHistoryType = matchHistoryType;
    emit matchHistoryTypeChanged(matchHistoryType);
    // The new type's list is taken over whole, whatever m_matchWord holds; filtering is done in
    // setMatchWord().
    if (const QStringList* source = history(matchHistoryType))
        m_matchListInHistory = *source;
    emit matchListInHistoryChanged(m_matchListInHistory);
}

// Empties only the list in memory; the file keeps its names until SaveHistories() writes it again.
// The offered matches go too, whichever type they came from.
void KXEvaluationAttribute::clearHistory(KXHistoryType type)
{
    if (QStringList* list = history(type))
        list->clear();
    m_matchListInHistory.clear();
    emit matchListInHistoryChanged(m_matchListInHistory);
}

void KXEvaluationAttribute::FromJson(const QJsonObject& object)
{
    // A missing key, or a value that is not a string, reads as empty text. Loading therefore
    // clears such a field instead of keeping its earlier value, and a missing courseDateTime gives
    // an invalid date-time.
    const auto text = [&object](const char* key) { return object.value(QLatin1String(key)).toString(); };
    setCourseName(text("courseName"));
    logLine("KXEvaluationAttribute::FromJson", QStringLiteral("courseName: %1").arg(m_courseName));
    setCourseDatetime(QDateTime::fromString(text("courseDateTime"), dateTimeFormat));
    setRemark(text("remark"));
    setTeacherName(text("teacherName"));
    setSchoolName(text("schoolName"));
    setClassName(text("className"));
    setLessonType(text("courseType"));
    setSubject(text("subject"));
    setGradeSection(text("gradeSection"));
}

// Completeness is not written, because FromJson() works it out again as it sets the texts. The
// ids, the creator and the evaluation time are left out as well. The keys must match those
// FromJson() reads; the lesson type goes under courseType.
QJsonObject KXEvaluationAttribute::ToJson()
{
    QJsonObject object;
    object.insert(QStringLiteral("courseDateTime"), m_courseDatetime.toString(dateTimeFormat));
    object.insert(QStringLiteral("courseName"), m_courseName);
    object.insert(QStringLiteral("remark"), m_remark);
    object.insert(QStringLiteral("teacherName"), m_teacherName);
    object.insert(QStringLiteral("schoolName"), m_schoolName);
    object.insert(QStringLiteral("className"), m_className);
    object.insert(QStringLiteral("gradeSection"), m_gradeSection);
    object.insert(QStringLiteral("courseType"), m_lessonType);
    object.insert(QStringLiteral("subject"), m_subject);
    return object;
}

// Copies the same nine fields that the JSON form carries, so the ids, the creator and the
// evaluation time of this object stay its own. A null source changes nothing.
void KXEvaluationAttribute::GetCourseInfo(KXEvaluationAttribute* other)
{
    if (!other)
        return;
    setCourseName(other->courseName());
    logLine("KXEvaluationAttribute::GetCourseInfo", QStringLiteral("courseName: %1").arg(m_courseName));
    setCourseDatetime(other->courseDatetime());
    setRemark(other->remark());
    setTeacherName(other->teacherName());
    setSchoolName(other->schoolName());
    setClassName(other->className());
    setLessonType(other->lessonType());
    setSubject(other->subject());
    setGradeSection(other->gradeSection());
}

// One folder per signed-in account, created when needed, so accounts on one machine do not share
// names. The path ends in a slash because callers append the file name directly.
QString KXEvaluationAttribute::historyDir()
{
    const QString folder = KxDirHelper::confDir() + QString::number(KxAccountDetails::instance()->accountId())
        + QLatin1Char('/');
    KxDirHelper::ensureDir(folder);
    return folder;
}

QStringList KXEvaluationAttribute::ReadHistoryFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // Splitting an empty text would give a list of one empty name, so a blank file has to be
    // caught here. It then reads like a file that cannot be opened: no history.
    if (text.trimmed().isEmpty())
        return {};
    return text.split(historySeparator, Qt::KeepEmptyParts);
}

void KXEvaluationAttribute::WriteHistoryFile(const QString& path, const QStringList& list)
{
    // An empty list is written as an empty file, which ReadHistoryFile() turns back into an empty
    // list.
    KxSaveFile::save(path, list.join(historySeparator).toUtf8(), KxDirHelper::privateFilePermissions());
}

void KXEvaluationAttribute::LoadHistories()
{
    const QString folder = historyDir();
    m_schoolNameHistory = ReadHistoryFile(folder + schoolHistoryFile);
    m_classNameHistory = ReadHistoryFile(folder + classHistoryFile);
    m_teacherNameHistory = ReadHistoryFile(folder + teacherHistoryFile);
}

// Each file is replaced by the list in memory, so LoadHistories() has to come first; without it,
// the names saved earlier would be lost and only the current ones written.
void KXEvaluationAttribute::SaveHistories()
{
    const QString folder = historyDir();
    putFirst(m_schoolNameHistory, m_schoolName);
    WriteHistoryFile(folder + schoolHistoryFile, m_schoolNameHistory);
    putFirst(m_classNameHistory, m_className);
    WriteHistoryFile(folder + classHistoryFile, m_classNameHistory);
    putFirst(m_teacherNameHistory, m_teacherName);
    WriteHistoryFile(folder + teacherHistoryFile, m_teacherNameHistory);
}

QStringList KXEvaluationAttribute::gradeSectionLabels()
{
    return ::learningStageLabels();
}

QStringList KXEvaluationAttribute::subjectLabels()
{
    // The leading :: is needed: without it the name finds this method itself, which would call
    // itself without end.
    return ::subjectLabels();
}

QStringList KXEvaluationAttribute::lessonTypeLabels()
{
    return ::courseTypeLabels();
}
