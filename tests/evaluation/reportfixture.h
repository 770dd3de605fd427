#pragma once

#include "evaluation/kxrecord.h"

#include <QRegularExpression>
#include <QSharedPointer>
#include <QStringList>
#include <QVector>
#include <QtTest>

// A time line written as text, one token per record, separated by spaces:
//   M<tick>:<type>[/<subject>][@<from>-<to>][!<role>]     a mark with an activity of that type
//   S<tick>:<segment>[/<subject>][#<type>][@<from>-<to>]  a segment (#: an activity type on it)
// Seat-track points: N none, A the whole class, G a group, T the teacher, S<n> student n.
// "M50:" is a mark without activity type. The records live as long as the fixture.
class ReportFixture {
public:
    explicit ReportFixture(const QString& text = QString())
    {
        const QStringList tokens = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& token : tokens)
            add(token);
    }

    KXRecord* add(const QString& token)
    {
        static const QRegularExpression grammar(QStringLiteral(
            R"(^([MS])(-?\d+):([^/#@!]*)(?:/([^#@!]*))?(?:#([^@!]*))?(?:@(\w+)-(\w+))?(?:!(-?\d+))?$)"));
        const QRegularExpressionMatch m = grammar.match(token);
        if (!m.hasMatch()) {
            QTest::qFail(qPrintable(QStringLiteral("bad time-line token ") + token), __FILE__, __LINE__);
            return nullptr;
        }
        QSharedPointer<KXRecord> record(new KXRecord());
        const bool segment = m.captured(1) == QLatin1String("S");
        record->setNodetype(segment ? KXRecord::Link : KXRecord::Record);
        record->setTimeTick(m.captured(2).toInt());
        record->setSubject(m.captured(4));
        KXActivity& activity = record->activity();
        if (segment) {
            record->setSegment(m.captured(3));
            activity.setType(m.captured(5));
        } else {
            activity.setType(m.captured(3));
        }
        if (!m.captured(6).isEmpty()) {
            auto* track = qobject_cast<KXSeatsTrack*>(activity.seatsTrack());
            int number = 0;
            track->setStartingType(pointType(m.captured(6), &number));
            track->setStudentNumberA(number);
            track->setEndingType(pointType(m.captured(7), &number));
            track->setStudentNumberB(number);
        }
        if (!m.captured(8).isEmpty())
            activity.setRole(m.captured(8).toInt());
        m_records.append(record);
        return record.data();
    }

    const QVector<QSharedPointer<KXRecord>>& records() const { return m_records; }
    KXRecord* at(int row) const { return m_records.at(row).data(); }

private:
    static int pointType(const QString& code, int* number)
    {
        *number = 0;
        switch (code.at(0).toLatin1()) {
        case 'A':
            return KXSeatsTrack::AllStudents;
        case 'G':
            return KXSeatsTrack::Group;
        case 'T':
            return KXSeatsTrack::Teacher;
        case 'S':
            *number = code.mid(1).toInt();
            return KXSeatsTrack::Student;
        default:
            return KXSeatsTrack::NoneType;
        }
    }

    QVector<QSharedPointer<KXRecord>> m_records;
};
