/*
 * Checks that nine subject codes and their Chinese labels convert into each other, and that
 * unknown input falls back to the code QT and the label 其它.
 */
#include "lessons/kxlessonlabels.h"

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

    // Both directions are checked per row, so two codes sharing a label would fail.
    void subjects()
    {
        QFETCH(QString, code);
        QFETCH(QString, label);
        QCOMPARE(subjectCodeToLabel(code), label);
        QCOMPARE(labelToSubjectCode(label), code);
    }

    // Codes match as a whole and by case: neither "sx" nor "SXX" is taken for "SX".
    void unknownSubjects_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("other") << "QT";
        QTest::newRow("lower case") << "sx";
        QTest::newRow("empty") << "";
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
        // A second spelling, which subjectCodeToLabel() does not return itself, gives the same
        // code.
        QCOMPARE(labelToSubjectCode("其他"), QString("QT"));
        QCOMPARE(labelToSubjectCode(""), QString("QT"));
    }
};

QTEST_MAIN(TestKxLessonLabels)
#include "tst_kxlessonlabels.moc"
