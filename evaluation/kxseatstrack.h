#pragma once

#include "evaluation/kxvaluelistener.h"

#include <QObject>

// Who an activity of a mark went from and to: the teacher, the whole class, a group or the
// student on a numbered seat. A small value object that each activity holds by value; the
// student numbers are kept whatever the point kind and read only for Student points.
class KXSeatsTrack : public QObject {
    Q_OBJECT
    Q_PROPERTY(int startingType READ startingType WRITE setStartingType NOTIFY startingTypeChanged)
    Q_PROPERTY(int endingType READ endingType WRITE setEndingType NOTIFY endingTypeChanged)
    Q_PROPERTY(int studentNumberA READ studentNumberA WRITE setStudentNumberA NOTIFY studentNumberAChanged)
    Q_PROPERTY(int studentNumberB READ studentNumberB WRITE setStudentNumberB NOTIFY studentNumberBChanged)
public:
    enum KXSeatsTrackPointType { NoneType = 0, AllStudents = 1, Group = 2, Teacher = 3, Student = 4 };
    Q_ENUM(KXSeatsTrackPointType)

    explicit KXSeatsTrack(QObject* parent = nullptr);

    // QML type "KXSeatsTrackPointType" in "KXQMLEnums" 1.0, creatable.
    static void registerTypes();

    int startingType() const { return m_startingType; }
    int endingType() const { return m_endingType; }
    int studentNumberA() const { return m_studentNumberA; }
    int studentNumberB() const { return m_studentNumberB; }

    // Takes the four values of `other` without change signals.
    void copyValuesFrom(const KXSeatsTrack& other);
    // Told of every change of the four values (not owned: the activity that holds the track).
    void setListener(KxValueListener* listener) { m_listener = listener; }

public slots:
    void setStartingType(int type);
    void setEndingType(int type);
    void setStudentNumberA(int number);
    void setStudentNumberB(int number);

signals:
    void startingTypeChanged(int startingType);
    void endingTypeChanged(int endingType);
    void studentNumberAChanged(int studentNumberA);
    void studentNumberBChanged(int studentNumberB);

private:
    void changed();

    KxValueListener* m_listener = nullptr;
    int m_startingType = NoneType;
    int m_endingType = NoneType;
    int m_studentNumberA = 0;
    int m_studentNumberB = 0;
};
