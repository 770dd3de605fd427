/*
 * Checks that the evaluation classes are known to Qt by name and usable from QML. The registration
 * runs once, before the test functions, and each of them depends on it. The pointer names are
 * looked up as strings in the meta-type system. The QML functions each compile a small inline
 * document in an engine of their own and read the result back through the root object's
 * properties.
 */
#include "evaluation/kxactivity.h"
#include "evaluation/kxavrecordmodel.h"
#include "evaluation/kxcoursewaremodel.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kximagemode.h"
#include "evaluation/kxmemoirmodel.h"
#include "evaluation/kxoverallevaluationmodel.h"
#include "evaluation/kxrecord.h"
#include "evaluation/kxseatstrack.h"
#include "evaluation/kxteachermovingpointsmodel.h"
#include "lessons/kxevaluationattribute.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

class TestEvaluationTypes : public QObject {
    Q_OBJECT
private slots:
    // The same registration the program runs at start-up.
    void initTestCase() { KXEvaluationModel::registerTypes(); }

    // The names are plain strings looked up at run time, so a missing registration shows as a
    // failed row, not as a compile error. The star belongs to the name: the pointer type is what
    // is looked up.
    void pointerMetatypes_data()
    {
        QTest::addColumn<QByteArray>("name");
        for (const char* name : { "KxTextMutidataNotesModel*", "KXCoursewareModel*",
                 "KXTeacherMovingPointsModel*", "KXEvaluationAttribute*", "KXOverallEvaluationModel*",
                 "KxMemoirModel*", "KxAVRecordModel*", "KxImageMode*", "KXRecord*", "KXActivity*",
                 "KXSeatsTrack*", "KXSeatsModel*", "KxActivityIndicator*", "KxAccountDetails*",
                 "KxWebViewer*", "KXSeatsTrackStatisticalModel*", "KXReportDataGenerator*" })
            QTest::newRow(name) << QByteArray(name);
    }

    void pointerMetatypes()
    {
        QFETCH(QByteArray, name);
        QVERIFY(QMetaType::type(name) != QMetaType::UnknownType);
    }

    // The expected values are written as numbers, not as C++ enumerators, so renumbering an
    // enumeration fails here even when C++ and QML still agree with each other.
    void qmlReadsTheEnumerations_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<int>("value");
        QTest::newRow("role") << "KXActivityRoleType.TeacherStudentActivity" << 2;
        QTest::newRow("record kind") << "KXRecordType.Link" << 2;
        QTest::newRow("track point") << "KXSeatsTrackPointType.Student" << 4;
        QTest::newRow("history kind") << "KXHistoryType.TeacherHistory" << 2;
        QTest::newRow("whole class") << "SpecialStudentNumber.AllStudentsNumber" << -10;
    }

    void qmlReadsTheEnumerations()
    {
        QFETCH(QString, expression);
        QFETCH(int, value);
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The expression replaces %1, so the row "record kind" compiles "property int value:
        // KXRecordType.Link" and expects 2. No row expects 0, the value an int property starts
        // with, so a name that does not resolve cannot pass by accident.
        component.setData(
            QString("import QtQml 2.15\nimport KXQMLEnums 1.0\nQtObject { property int value: %1 }")
                .arg(expression)
                .toUtf8(),
            QUrl());
        // create() hands the object to the caller. Declared last, the pointer is destroyed first,
        // before the component and the engine it came from.
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QCOMPARE(root->property("value").toInt(), value);
    }

    // Typed properties compile only if QML knows the name as a type, and the inline objects only
    // if it can be created. The casts then tie each QML name to its C++ class, for example
    // KXRecordType to KXRecord.
    void qmlCreatesTheValueTypes()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml 2.15
            import KXQMLEnums 1.0
            QtObject {
                property KXActivityRoleType activity: KXActivityRoleType { type: "讲授" }
                property KXRecordType record: KXRecordType { timeTick: 61 }
                property KXSeatsTrackPointType track: KXSeatsTrackPointType {}
            })",
            QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto* activity = qobject_cast<KXActivity*>(root->property("activity").value<QObject*>());
        QVERIFY(activity);
        QCOMPARE(activity->type(), QString("讲授"));
        auto* record = qobject_cast<KXRecord*>(root->property("record").value<QObject*>());
        QVERIFY(record);
        QCOMPARE(record->timeTick(), 61);
        QVERIFY(qobject_cast<KXSeatsTrack*>(root->property("track").value<QObject*>()));
    }

    // One QML name serves both as the source of enumeration values and as a creatable object. The
    // property written as courseName in QML is the one that name() returns in C++.
    void qmlReadsTheHistoryKinds()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml 2.15
            import KXQMLEnums 1.0
            QtObject {
                property int teacher: KXHistoryType.TeacherHistory
                property KXHistoryType fields: KXHistoryType { courseName: "语文" }
            })",
            QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QCOMPARE(root->property("teacher").toInt(), 2);
        auto* fields = qobject_cast<KXEvaluationAttribute*>(root->property("fields").value<QObject*>());
        QVERIFY(fields);
        QCOMPARE(fields->name(), QString("语文"));
    }
};

QTEST_GUILESS_MAIN(TestEvaluationTypes)
#include "tst_evaluationtypes.moc"
