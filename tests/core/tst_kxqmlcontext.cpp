/*
 * Checks that an object published through KxQmlContext is what QML reads from the engine's root
 * context, that publishing the same name again replaces it, and that publishing gives false
 * without a live engine.
 */
#include "core/kxqmlcontext.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QtTest>

class TestKxQmlContext : public QObject {
    Q_OBJECT
private:
    static QString nameSeenByQml(QQmlEngine& engine)
    {
        // A new expression on each call looks the name up afresh, so a replaced object is seen.
        QQmlExpression expression(engine.rootContext(), nullptr, "evaluationModel.objectName");
        return expression.evaluate().toString();
    }

private slots:
    void publishingWithoutEngineGivesFalse()
    {
        QObject object;
        QVERIFY(!KxQmlContext::setContextProperty("evaluationModel", &object));
    }

    void publishingAgainReplacesTheObject()
    {
        QQmlEngine engine;
        KxQmlContext::setEngine(&engine);
        QObject first;
        first.setObjectName("first");
        QObject second;
        second.setObjectName("second");

        QVERIFY(KxQmlContext::setContextProperty("evaluationModel", &first));
        QCOMPARE(nameSeenByQml(engine), QString("first"));
        QVERIFY(KxQmlContext::setContextProperty("evaluationModel", &second));
        QCOMPARE(nameSeenByQml(engine), QString("second"));
        // The object lives on the stack, so QML's garbage collector must never delete it.
        QCOMPARE(QQmlEngine::objectOwnership(&second), QQmlEngine::CppOwnership);
    }

    void engineIsForgottenWhenDestroyed()
    {
        {
            // Leaving this scope destroys the engine while it is still the one set.
            QQmlEngine engine;
            KxQmlContext::setEngine(&engine);
        }
        QObject late;
        QVERIFY(!KxQmlContext::setContextProperty("mainModel", &late));
    }
};

QTEST_MAIN(TestKxQmlContext)
#include "tst_kxqmlcontext.moc"
