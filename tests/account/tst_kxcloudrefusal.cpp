#include "account/kxcloudrefusal.h"

#include <QtTest>

// A refusal of the cloud in the teacher's words: Chinese as the cloud wrote it, anything else as
// what its code means with the cloud's text as the cause.
class TestKxCloudRefusal : public QObject {
    Q_OBJECT
private slots:
    void words_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("words");
        QTest::newRow("the cloud's Chinese") << 500 << "课程库正在维护"
                                             << "maintenance"
                                             << "课程库正在维护";
        QTest::newRow("Chinese in the description only") << 400 << ""
                                                         << "只有描述"
                                                         << "只有描述";
        QTest::newRow("English, Chinese description") << 400 << "bad input"
                                                      << "参数不对"
                                                      << "参数不对";
        QTest::newRow("a session the cloud does not know") << 401 << "not signed in"
                                                           << "sign in first"
                                                           << "没有登录云端, 请重新登录 (not signed in)";
        QTest::newRow("the cloud in trouble") << 503 << ""
                                              << ""
                                              << "云端出错, 请稍后重试 (503)";
        QTest::newRow("an English refusal of no known code") << 418 << "teapot"
                                                             << ""
                                                             << "云端拒绝了 (teapot)";
        QTest::newRow("nothing said at all") << 0 << "  "
                                             << ""
                                             << "云端拒绝了";
    }
    void words()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, description);
        QFETCH(QString, words);
        QCOMPARE(KxCloudRefusal::words(code, message, description, QStringLiteral("云端拒绝了")), words);
    }
};

QTEST_GUILESS_MAIN(TestKxCloudRefusal)
#include "tst_kxcloudrefusal.moc"
