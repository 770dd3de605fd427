#include "account/kxlessonlabels.h"

#include <QtTest>

class TestKxLessonLabels : public QObject {
    Q_OBJECT
private slots:
    void subjects_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("label");
        const char* table[][2] = { { "YW", "语文" }, { "SX", "数学" }, { "YY", "英语" }, { "WL", "物理" },
            { "HX", "化学" }, { "SW", "生物" }, { "LS", "历史" }, { "ZZ", "政治" }, { "DL", "地理" } };
        for (const auto& row : table)
            QTest::newRow(row[0]) << QString(row[0]) << QString::fromUtf8(row[1]);
    }

    void subjects()
    {
        QFETCH(QString, code);
        QFETCH(QString, label);
        QCOMPARE(subjectCodeToLabel(code), label);
        QCOMPARE(labelToSubjectCode(label), code);
    }

    void unknownSubjects_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("other") << "QT";
        QTest::newRow("lower case") << "sx";
        QTest::newRow("longer") << "SXX";
    }

    void unknownSubjects()
    {
        QFETCH(QString, code);
        QCOMPARE(subjectCodeToLabel(code), QString("其它"));
    }

    void unknownSubjectLabels()
    {
        QCOMPARE(labelToSubjectCode("其它"), QString("QT"));
        QCOMPARE(labelToSubjectCode("其他"), QString("QT"));
    }

    void noSubjectStaysEmpty()
    {
        // A lesson or a profile without a subject goes to the cloud without one and comes back so.
        QCOMPARE(labelToSubjectCode(""), QString());
        QCOMPARE(subjectCodeToLabel(""), QString());
        QCOMPARE(subjectCodeToLabel(labelToSubjectCode("")), QString());
    }

    void courseTypes_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("label");
        const char* labels[] = { "新课", "复习课", "实验课", "活动课", "作文课", "习题课", "其他" };
        for (int value = 1; value <= 7; ++value)
            QTest::addRow("%d", value) << value << QString::fromUtf8(labels[value - 1]);
    }

    void courseTypes()
    {
        QFETCH(int, value);
        QFETCH(QString, label);
        QCOMPARE(courseTypeToLabel(velmora::CourseType(value)), label);
        QCOMPARE(int(labelToCourseType(label)), value);
    }

    void learningStages_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("label");
        const char* labels[] = { "小学", "初中", "高中", "大学", "学前", "其他" };
        for (int value = 1; value <= 6; ++value)
            QTest::addRow("%d", value) << value << QString::fromUtf8(labels[value - 1]);
    }

    void learningStages()
    {
        QFETCH(int, value);
        QFETCH(QString, label);
        QCOMPARE(learningStageToLabel(velmora::LearningStage(value)), label);
        QCOMPARE(int(labelToLearningStage(label)), value);
    }

    // What the lesson page offers in a field stored as a code survives the way to the cloud and
    // back as itself, and it is all the field can hold: a text outside the list would come back
    // empty or as another label.
    void offeredLabelsComeBack_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<int>("expected");
        QTest::newRow("subject") << "subject" << subjectLabels() << 10;
        QTest::newRow("lesson type") << "lessonType" << courseTypeLabels() << 7;
        QTest::newRow("grade section") << "gradeSection" << learningStageLabels() << 6;
    }

    void offeredLabelsComeBack()
    {
        QFETCH(QString, field);
        QFETCH(QStringList, offered);
        QFETCH(int, expected);
        QCOMPARE(offered.size(), expected);
        QCOMPARE(offered.removeDuplicates(), 0);
        const auto back = [&](const QString& label) {
            if (field == "subject")
                return subjectCodeToLabel(labelToSubjectCode(label));
            if (field == "lessonType")
                return courseTypeToLabel(labelToCourseType(label));
            return learningStageToLabel(labelToLearningStage(label));
        };
        for (const QString& label : qAsConst(offered)) {
            QVERIFY2(!label.isEmpty(), qPrintable(field));
            QCOMPARE(back(label), label);
        }
        // The trial's 课型 is none of them, and would not come back.
        QVERIFY(!courseTypeLabels().contains(QStringLiteral("新授课")));
        QCOMPARE(courseTypeToLabel(labelToCourseType(QStringLiteral("新授课"))), QString());
    }

    void valuesOutsideTheTables()
    {
        for (int value : { 0, 8, -1, 100 })
            QCOMPARE(courseTypeToLabel(velmora::CourseType(value)), QString());
        for (int value : { 0, 7, -1 })
            QCOMPARE(learningStageToLabel(velmora::LearningStage(value)), QString());
        // the lesson tables spell "other" 其他, the subjects 其它
        QCOMPARE(int(labelToCourseType("其它")), 0);
        QCOMPARE(int(labelToCourseType("")), 0);
        QCOMPARE(int(labelToLearningStage("其它")), 0);
        QCOMPARE(int(labelToLearningStage("新课")), 0);
    }
};

QTEST_MAIN(TestKxLessonLabels)
#include "tst_kxlessonlabels.moc"
