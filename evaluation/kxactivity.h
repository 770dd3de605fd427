#pragma once

#include "evaluation/kxseatstrack.h"
#include "evaluation/kxvaluelistener.h"

#include <QObject>

// The activity of a mark on the time line: its first- and second-level type from the activity
// indicator set, who acted, the two scores and the seat track, held by value.
class KXActivity : public QObject, private KxValueListener {
    Q_OBJECT
    Q_PROPERTY(QString type READ type WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(int typeIndex READ typeIndex WRITE setTypeIndex NOTIFY typeIndexChanged)
    Q_PROPERTY(QString typeSecond READ typeSecond WRITE setTypeSecond NOTIFY typeSecondChanged)
    Q_PROPERTY(
        int typeSecondIndex READ typeSecondIndex WRITE setTypeSecondIndex NOTIFY typeSecondIndexChanged)
    Q_PROPERTY(int role READ role WRITE setRole NOTIFY roleChanged)
    Q_PROPERTY(
        int teacherLeadScore READ teacherLeadScore WRITE setTeacherLeadScore NOTIFY teacherLeadScoreChanged)
    Q_PROPERTY(
        int studentEchoScore READ studentEchoScore WRITE setStudentEchoScore NOTIFY studentEchoScoreChanged)
    Q_PROPERTY(QObject* seatsTrack READ seatsTrack WRITE setSeatsTrack NOTIFY seatsTrackChanged)
    // The range of both scores (the evaluation set's: 0 to 10), for the page's score boxes.
    Q_PROPERTY(int lowestScore READ lowestScore CONSTANT)
    Q_PROPERTY(int highestScore READ highestScore CONSTANT)
public:
    static constexpr int kLowestScore = 0;
    static constexpr int kHighestScore = 10;

    enum KXActivityRoleType { StudentActivity = 0, TeacherActivity = 1, TeacherStudentActivity = 2 };
    Q_ENUM(KXActivityRoleType)

    explicit KXActivity(QObject* parent = nullptr);

    // QML type "KXActivityRoleType" in "KXQMLEnums" 1.0, creatable.
    static void registerTypes();

    QString type() const { return m_type; }
    int typeIndex() const { return m_typeIndex; }
    QString typeSecond() const { return m_typeSecond; }
    int typeSecondIndex() const { return m_typeSecondIndex; }
    int role() const { return m_role; }
    int teacherLeadScore() const { return m_teacherLeadScore; }
    int studentEchoScore() const { return m_studentEchoScore; }
    int lowestScore() const { return kLowestScore; }
    int highestScore() const { return kHighestScore; }
    // The activity's own track; it lives and dies with the activity.
    QObject* seatsTrack() { return &m_seatsTrack; }
    const KXSeatsTrack& track() const { return m_seatsTrack; }

    // The assignment a record uses: type, role, both scores and the track's four values, without
    // change signals. typeIndex, typeSecond and typeSecondIndex stay as they are.
    void copyValuesFrom(const KXActivity& other);
    // Told of every change of the activity's values, its track's included (not owned: the record
    // that holds the activity).
    void setListener(KxValueListener* listener) { m_listener = listener; }

public slots:
    // Another type clears the role and both scores.
    void setType(QString type);
    // Another index clears the second-level choice before typeIndexChanged is emitted.
    void setTypeIndex(int typeIndex);
    void setTypeSecond(QString typeSecond);
    void setTypeSecondIndex(int typeSecondIndex);
    void setRole(int role);
    // Both store the score brought within the range, whoever gives it (the page, a record file).
    void setTeacherLeadScore(int teacherLeadScore);
    void setStudentEchoScore(int studentEchoScore);
    // Copies the given track's values; emits seatsTrackChanged on every call.
    void setSeatsTrack(QObject* track);

signals:
    void typeChanged(QString type);
    void typeIndexChanged(int typeIndex);
    void typeSecondChanged(QString typeSecond);
    void typeSecondIndexChanged(int typeSecondIndex);
    void roleChanged(int role);
    void teacherLeadScoreChanged(int teacherLeadScore);
    void studentEchoScoreChanged(int studentEchoScore);
    void seatsTrackChanged(QObject* seatsTrack);

private:
    void partChanged() override;

    KxValueListener* m_listener = nullptr;
    QString m_type;
    int m_typeIndex = -1;
    QString m_typeSecond;
    int m_typeSecondIndex = -1;
    int m_role = -1;
    int m_teacherLeadScore = 0;
    int m_studentEchoScore = 0;
    KXSeatsTrack m_seatsTrack;
};
