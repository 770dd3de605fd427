#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QUuid>

// The descriptive fields of one lesson (course name, teacher, school, class, grade section,
// subject, lesson type, date and time, remarks) with the ids of the lesson and its record, and
// the account's histories of school, class and teacher names with the suggestions drawn from
// them while the user types. Base of the lesson object and of the home page model.
class KXEvaluationAttribute : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUuid id READ id WRITE setId NOTIFY idChanged)
    Q_PROPERTY(QUuid recordId READ recordId WRITE setRecordId NOTIFY recordIdChanged)
    Q_PROPERTY(bool asOpenClass READ asOpenClass WRITE setAsOpenClass NOTIFY asOpenClassChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QDateTime evaluationDateTime READ evaluationDateTime WRITE setEvaluationDatetime NOTIFY
            evaluationDatetimeChanged)
    Q_PROPERTY(QString courseName READ courseName WRITE setCourseName NOTIFY courseNameChanged)
    Q_PROPERTY(QString teacherName READ teacherName WRITE setTeacherName NOTIFY teacherNameChanged)
    Q_PROPERTY(QString schoolName READ schoolName WRITE setSchoolName NOTIFY schoolNameChanged)
    Q_PROPERTY(QString className READ className WRITE setClassName NOTIFY classNameChanged)
    Q_PROPERTY(QString gradeSection READ gradeSection WRITE setGradeSection NOTIFY gradeSectionChanged)
    Q_PROPERTY(QString subject READ subject WRITE setSubject NOTIFY subjectChanged)
    Q_PROPERTY(
        QDateTime courseDatetime READ courseDatetime WRITE setCourseDatetime NOTIFY courseDatetimeChanged)
    Q_PROPERTY(QString lessonType READ lessonType WRITE setLessonType NOTIFY lessonTypeChanged)
    Q_PROPERTY(QString remark READ remark WRITE setRemark NOTIFY remarkChanged)
    // The labels that grade section, subject and lesson type may hold: they travel to the cloud
    // as codes, and a text outside them would come back empty.
    Q_PROPERTY(QStringList gradeSectionLabels READ gradeSectionLabels CONSTANT)
    Q_PROPERTY(QStringList subjectLabels READ subjectLabels CONSTANT)
    Q_PROPERTY(QStringList lessonTypeLabels READ lessonTypeLabels CONSTANT)
    Q_PROPERTY(QStringList schoolNameHistory READ schoolNameHistory CONSTANT)
    Q_PROPERTY(QStringList classNameHistory READ classNameHistory CONSTANT)
    Q_PROPERTY(QStringList teacherNameHistory READ teacherNameHistory CONSTANT)
    Q_PROPERTY(QStringList matchListInHistory READ matchListInHistory NOTIFY matchListInHistoryChanged)
    Q_PROPERTY(QString matchWord READ matchWord WRITE setMatchWord NOTIFY matchWordChanged)
    Q_PROPERTY(KXHistoryType matchHistoryType READ matchHistoryType WRITE setMatchHistoryType NOTIFY
            matchHistoryTypeChanged)
    Q_PROPERTY(int creatorId READ creatorId WRITE setCreatorId NOTIFY creatorIdChanged)
    Q_PROPERTY(bool isComplete READ isComplete WRITE setIsComplete NOTIFY isCompleteChanged)
public:
    // The base type is fixed so that every int, among them the -1 of "no type yet" and whatever
    // QML hands over, is a defined value of the enumeration.
    enum KXHistoryType : int { SchoolHistory = 0, ClassHistory = 1, TeacherHistory = 2 };
    Q_ENUM(KXHistoryType)

    // A history holds at most this many names, newest first.
    static constexpr int maxHistoryEntries = 15;

    explicit KXEvaluationAttribute(QObject* parent = nullptr);

    // QML type "KXHistoryType" in "KXQMLEnums" 1.0 (creatable) and the metatype
    // "KXEvaluationAttribute*".
    static void registerTypes();

    QUuid id() const { return m_id; }
    QUuid recordId() const { return m_recordId; }
    bool asOpenClass() const { return m_asOpenClass; }
    QString name() const { return m_name; }
    QDateTime evaluationDateTime() const { return m_evaluationDateTime; }
    QString courseName() const { return m_courseName; }
    QString teacherName() const { return m_teacherName; }
    QString schoolName() const { return m_schoolName; }
    QString className() const { return m_className; }
    QString gradeSection() const { return m_gradeSection; }
    QString subject() const { return m_subject; }
    QDateTime courseDatetime() const { return m_courseDatetime; }
    QString lessonType() const { return m_lessonType; }
    QString remark() const { return m_remark; }
    static QStringList gradeSectionLabels();
    static QStringList subjectLabels();
    static QStringList lessonTypeLabels();
    QStringList schoolNameHistory() const { return m_schoolNameHistory; }
    QStringList classNameHistory() const { return m_classNameHistory; }
    QStringList teacherNameHistory() const { return m_teacherNameHistory; }
    QStringList matchListInHistory() const { return m_matchListInHistory; }
    QString matchWord() const { return m_matchWord; }
    KXHistoryType matchHistoryType() const { return m_matchHistoryType; }
    int creatorId() const { return m_creatorId; }
    bool isComplete() const { return m_isComplete; }

    // The lesson-fields object: nine text entries, no ids.
    virtual void FromJson(const QJsonObject& object);
    virtual QJsonObject ToJson();

    // Copies the nine descriptive fields of `other` through the setters.
    void GetCourseInfo(KXEvaluationAttribute* other);

    // Reads the signed-in account's three history files; emits nothing.
    void LoadHistories();
    // Puts the current school, class and teacher names first in their histories and writes the
    // three files; emits nothing.
    void SaveHistories();

    // conf/<account id>/ under the per-user data location, made when missing.
    static QString historyDir();
    static QStringList ReadHistoryFile(const QString& path);
    // Writes through a save file: a failed write leaves the old file whole.
    static void WriteHistoryFile(const QString& path, const QStringList& list);

    Q_INVOKABLE void clearHistory(KXHistoryType type);

public slots:
    void setId(QUuid id);
    void setRecordId(QUuid recordId);
    void setAsOpenClass(bool asOpenClass);
    void setName(QString name);
    void setEvaluationDatetime(QDateTime evaluationDateTime);
    // Also copies the name into `name` (without nameChanged) and logs old and new names.
    void setCourseName(QString courseName);
    void setTeacherName(QString teacherName);
    void setSchoolName(QString schoolName);
    void setClassName(QString className);
    void setGradeSection(QString gradeSection);
    void setSubject(QString subject);
    void setCourseDatetime(QDateTime courseDatetime);
    void setLessonType(QString lessonType);
    void setRemark(QString remark);
    // Stores the word trimmed and rebuilds the suggestions from the chosen history.
    void setMatchWord(QString matchWord);
    // Another type shows its whole history as suggestions, whatever the match word.
    void setMatchHistoryType(KXHistoryType matchHistoryType);
    void setCreatorId(int creatorId);
    // Recomputes the flag from the seven required fields; the argument is ignored.
    virtual void setIsComplete(bool isComplete);

signals:
    void idChanged(QUuid id);
    void recordIdChanged(QUuid recordId);
    void asOpenClassChanged(bool asOpenClass);
    void nameChanged(QString name);
    void evaluationDatetimeChanged(QDateTime evaluationDateTime);
    void courseNameChanged(QString courseName);
    void teacherNameChanged(QString teacherName);
    void schoolNameChanged(QString schoolName);
    void classNameChanged(QString className);
    void gradeSectionChanged(QString gradeSection);
    void subjectChanged(QString subject);
    void courseDatetimeChanged(QDateTime courseDatetime);
    void lessonTypeChanged(QString lessonType);
    void remarkChanged(QString remark);
    void matchListInHistoryChanged(QStringList matchListInHistory);
    void matchWordChanged(QString matchWord);
    void matchHistoryTypeChanged(KXHistoryType matchHistoryType);
    void creatorIdChanged(int creatorId);
    void isCompleteChanged(bool isComplete);

private:
    // The history of a type, or null for a value outside 0-2.
    QStringList* history(int type);
    bool storeRequired(QString& field, const QString& value);

    QUuid m_id;
    QUuid m_recordId;
    bool m_asOpenClass = false;
    QString m_name;
    QDateTime m_evaluationDateTime;
    QString m_courseName;
    QString m_teacherName;
    QString m_schoolName;
    QString m_className;
    QString m_gradeSection;
    QString m_subject;
    QDateTime m_courseDatetime;
    QString m_lessonType;
    QString m_remark;
    QStringList m_schoolNameHistory;
    QStringList m_classNameHistory;
    QStringList m_teacherNameHistory;
    QStringList m_matchListInHistory;
    QString m_matchWord;
    int m_creatorId = -1;
    bool m_isComplete = false;
    // No history is chosen until QML sets one, so that the first choice of any type fills the
    // suggestions.
    KXHistoryType m_matchHistoryType = static_cast<KXHistoryType>(-1);
};
