#include "evaluation/kxavrecordmodel.h"
#include "evaluation/kxcoursewaremodel.h"
#include "evaluation/kximagemode.h"
#include "evaluation/kxmemoirmodel.h"
#include "evaluation/kxoverallevaluationmodel.h"
#include "evaluation/kxrecord.h"
#include "evaluation/kxteachermovingpointsmodel.h"
#include "lessons/kxevaluationattribute.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

class TestEvaluationTypes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        KXSeatsTrack::registerTypes();
        KXActivity::registerTypes();
        KXRecord::registerTypes();
        KXCoursewareModel::registerTypes();
        KXTeacherMovingPointsModel::registerTypes();
        KXEvaluationAttribute::registerTypes();
        KXOverallEvaluationModel::registerTypes();
        KxMemoirModel::registerTypes();
        KxAVRecordModel::registerTypes();
        KxImageMode::registerTypes();
    }

    void pointerMetatypes_data()
    {
        QTest::addColumn<QByteArray>("name");
        for (const char* name :
            { "KxTextMutidataNotesModel*", "KXCoursewareModel*", "KXTeacherMovingPointsModel*",
                "KXEvaluationAttribute*", "KXOverallEvaluationModel*", "KxMemoirModel*", "KxAVRecordModel*",
                "KxImageMode*", "KXRecord*", "KXActivity*", "KXSeatsTrack*" })
            QTest::newRow(name) << QByteArray(name);
    }

    void pointerMetatypes()
    {
        QFETCH(QByteArray, name);
        QVERIFY(QMetaType::type(name) != QMetaType::UnknownType);
    }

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
