#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "evaluation/kxconversionqueue.h"
#include "evaluation/kxcourseware.h"
#include "evaluation/kxcoursewaremodel.h"
#include "support/testsupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The decks of an evaluation converted one after another through the interface's converter,
// which the test plays: it fills the folder it was asked to, or fails.
class TestKxConversionQueue : public QObject {
    Q_OBJECT
private:
    QUuid m_lesson;
    std::unique_ptr<KXCoursewareModel> m_coursewares;
    std::unique_ptr<KxConversionQueue> m_queue;
    std::unique_ptr<QSignalSpy> m_requests;

    // The decks listed as the lesson's material names them.
    void list(const QStringList& names)
    {
        QJsonArray decks;
        for (const QString& name : names)
            decks.append(QJsonObject { { "name", name }, { "path", "originalCoursewares" } });
        m_coursewares->load(KxDirHelper::materialDir(m_lesson), decks);
    }
    QString deck(const QString& name) const
    {
        for (const KXCourseware* courseware : m_coursewares->coursewareList())
            if (courseware->name() == name)
                return courseware->url().toString();
        return {};
    }
    int pagesOf(const QString& name) const
    {
        for (const KXCourseware* courseware : m_coursewares->coursewareList())
            if (courseware->name() == name)
                return courseware->pages().size();
        return -1;
    }
    // The deck and folder of the last request.
    QString requestedDeck() const { return m_requests->last().at(0).toUrl().fileName(); }
    QUrl requestedFolder() const { return m_requests->last().at(1).toUrl(); }
    // The converter filled the requested folder with that many pictures.
    void convert(int pictures)
    {
        const QUrl folder = requestedFolder();
        for (int i = 1; i <= pictures; ++i)
            TestSupport::writeFile(folder.toLocalFile() + QStringLiteral("%1.JPG").arg(i), "jpeg");
        m_queue->converted(folder);
    }

private slots:
    void init()
    {
        KxAccountDetails::instance()->setAccountId(12);
        m_lesson = QUuid::createUuid();
        m_coursewares = std::make_unique<KXCoursewareModel>(m_lesson, nullptr);
        m_coursewares->Clear();
        m_queue = std::make_unique<KxConversionQueue>(m_coursewares.get(), m_lesson, nullptr);
        m_requests = std::make_unique<QSignalSpy>(m_queue.get(), &KxConversionQueue::conversionRequested);
        m_queue->converterReady();
    }
    void cleanup()
    {
        m_requests.reset();
        m_queue.reset();
        m_coursewares.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // One at a time in list order; each into a new, empty folder of the lesson; the pages taken up.
    void decksConvertOneAfterAnother()
    {
        list({ "a.pptx", "b.pptx" });
        QCOMPARE(m_requests->count(), 1);
        QCOMPARE(requestedDeck(), QString("a.pptx"));
        QCOMPARE(m_queue->current(), deck("a.pptx"));
        QCOMPARE(m_queue->currentName(), QString("a.pptx"));
        QCOMPARE(m_queue->waiting(), QStringList { deck("b.pptx") });
        const QString folder = requestedFolder().toLocalFile();
        QVERIFY(folder.startsWith(KxDirHelper::coursewaresDir(m_lesson)));
        QVERIFY(QDir(folder).isEmpty());
        convert(3);
        QCOMPARE(pagesOf("a.pptx"), 3);
        QCOMPARE(m_requests->count(), 2);
        QCOMPARE(requestedDeck(), QString("b.pptx"));
        QVERIFY(requestedFolder().toLocalFile() != folder);
        QCOMPARE(m_queue->waiting(), QStringList());
        convert(2);
        QCOMPARE(pagesOf("b.pptx"), 2);
        QVERIFY(!m_queue->converting());
        QCOMPARE(m_queue->failureText(), QString());
        QCOMPARE(m_requests->count(), 2);
    }

    // A failure is kept with its deck, the next deck's turn comes, a changed list does not queue the
    // failed deck again, and 转换成图片 does.
    void failuresWaitForARetry_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("reason");
        QTest::newRow("converter failed") << "failed"
                                          << "课件转换失败: 打不开 (错误 0x5)";
        QTest::newRow("no pictures") << "empty"
                                     << "课件转换失败: 转换后没有找到图片";
        QTest::newRow("no slides") << "no slides"
                                   << "课件里没有幻灯片, 没有可转换的页面";
    }
    void failuresWaitForARetry()
    {
        QFETCH(QString, outcome);
        QFETCH(QString, reason);
        list({ "bad.pptx", "good.pptx" });
        if (outcome == "failed")
            m_queue->failed(reason);
        else if (outcome == "empty")
            convert(0);
        else
            m_queue->foundNoSlides(requestedFolder());
        QCOMPARE(m_queue->failures().value(deck("bad.pptx")).toString(), reason);
        QCOMPARE(m_queue->failureText(), reason + " (bad.pptx)");
        QCOMPARE(requestedDeck(), QString("good.pptx"));
        convert(1);
        QCOMPARE(m_requests->count(), 2);
        // The list changed (good.pptx took its pages): bad.pptx stays failed, not queued.
        QVERIFY(!m_queue->converting());
        QCOMPARE(m_queue->waiting(), QStringList());

        m_queue->retry(deck("bad.pptx"));
        QCOMPARE(m_requests->count(), 3);
        QCOMPARE(requestedDeck(), QString("bad.pptx"));
        QCOMPARE(m_queue->failureText(), QString());
        convert(4);
        QCOMPARE(pagesOf("bad.pptx"), 4);
        QCOMPARE(m_queue->failures(), QVariantMap());
    }

    // A planted link at the lesson's picture folder (coursewares/) takes no slide picture: no
    // conversion is asked into it, the deck says why, and once the link is gone 转换成图片
    // converts into a folder of the lesson's own.
    void aPlantedPictureFolderTakesNoPicture()
    {
        const QString pictures = QDir::cleanPath(KxDirHelper::coursewaresDir(m_lesson));
        QVERIFY(QDir(pictures).removeRecursively());
        QTemporaryDir elsewhere;
        QVERIFY(QFile::link(elsewhere.path(), pictures));

        list({ "a.pptx" });
        QCOMPARE(m_requests->count(), 0);
        QVERIFY(!m_queue->converting());
        QVERIFY(m_queue->failureText().contains("链接"));
        QVERIFY(m_queue->failureText().endsWith("(a.pptx)"));
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

        QVERIFY(QFile::remove(pictures));
        m_queue->retry(deck("a.pptx"));
        QCOMPARE(m_requests->count(), 1);
        QVERIFY(requestedFolder().toLocalFile().startsWith(pictures + "/"));
        QVERIFY(!QFileInfo(pictures).isSymLink());
        convert(2);
        QCOMPARE(pagesOf("a.pptx"), 2);
        QCOMPARE(m_queue->failureText(), QString());
    }

    // Decks listed before the interface's converter listens wait for it: nothing is asked unheard.
    void decksWaitForTheConverter()
    {
        m_queue = std::make_unique<KxConversionQueue>(m_coursewares.get(), m_lesson, nullptr);
        m_requests = std::make_unique<QSignalSpy>(m_queue.get(), &KxConversionQueue::conversionRequested);
        list({ "a.pptx", "b.pptx" });
        QCOMPARE(m_requests->count(), 0);
        QCOMPARE(m_queue->waiting().size(), 2);
        QVERIFY(!m_queue->converting());
        m_queue->converterReady();
        QCOMPARE(m_requests->count(), 1);
        QCOMPARE(requestedDeck(), QString("a.pptx"));
    }

    // A retry while the deck converts or waits changes nothing; a deck not listed is refused.
    void retryQueuesADeckOnce()
    {
        list({ "a.pptx", "b.pptx" });
        m_queue->retry(deck("a.pptx"));
        m_queue->retry(deck("b.pptx"));
        m_queue->retry(QUrl::fromLocalFile("/tmp/other.pptx").toString());
        QCOMPARE(m_queue->waiting(), QStringList { deck("b.pptx") });
        QCOMPARE(m_requests->count(), 1);
    }

    // The converter's late answer for a folder asked earlier, or its failure with nothing
    // converting, changes nothing.
    void aStaleAnswerChangesNothing()
    {
        list({ "a.pptx" });
        const QUrl first = requestedFolder();
        m_queue->failed("课件转换失败: x");
        m_queue->retry(deck("a.pptx"));
        QCOMPARE(m_requests->count(), 2);
        TestSupport::writeFile(first.toLocalFile() + "1.JPG", "jpeg");
        m_queue->converted(first);
        QCOMPARE(pagesOf("a.pptx"), 0);
        QVERIFY(m_queue->converting());
        convert(1);
        QCOMPARE(pagesOf("a.pptx"), 1);
        m_queue->failed("课件转换失败: late");
        QCOMPARE(m_queue->failures(), QVariantMap());
    }

    // The seconds of the conversion that runs count up, once a second.
    void elapsedCountsTheCurrentConversion()
    {
        list({ "a.pptx" });
        QCOMPARE(m_queue->elapsed(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_queue->elapsed() >= 1, 5000);
    }
};

QTEST_GUILESS_MAIN(TestKxConversionQueue)
#include "tst_kxconversionqueue.moc"
