#include "capture/kxmediaforgemanger.h"
#include "core/kxdirhelper.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxlessonevaluationsprovider.h"
#include "evaluation/kxrecord.h"
#include "evaluation/kxrecordingsession.h"
#include "recordingfixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// The lessons open their evaluations and archive their records through it.
const KxLessonEvaluationsProvider g_evaluations;
} // namespace

using namespace RecordingFixture;

// A link planted at the temporary capture folder (TempVideo): the camera's recording, the
// pupils' faces and voices, never lies in a folder of the planter's choosing, not even while it
// records. No recording starts; once the link is gone one does, and its clip is kept.
class TestKxCaptureFolderLink : public QObject {
    Q_OBJECT
    int m_account = 0;
    QSharedPointer<KxCourseDetails> m_lesson;

private slots:
    void initTestCase() { LessonFixture::useShippedTemplate(); }
    void init()
    {
        m_lesson = evaluatedLesson(&m_account);
        QVERIFY(m_lesson);
    }
    void cleanup() { removeTemporaryVideos(); }

    void aPlantedCaptureFolderTakesNoRecording()
    {
        QTemporaryDir elsewhere;
        const QString capture = QDir::cleanPath(KxRecordingSession::captureFolder());
        QDir(capture).removeRecursively();
        QVERIFY(QFile::link(elsewhere.path(), capture));
        KxMediaforgeManger manager;
        KXEvaluationModel model(m_lesson->id(), m_account);
        model.start(1, 10);
        model.add();
        KxRecordingSession* session = model.recordingSession();
        QVERIFY(!session->start(&manager));
        QVERIFY(session->idle());
        QVERIFY2(session->words().contains("没有开始") && session->words().contains("链接"),
            qPrintable(session->words()));
        QTest::qWait(1000);
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());

        QVERIFY(QFile::remove(capture));
        QVERIFY(session->start(&manager));
        QVERIFY(!QFileInfo(capture).isSymLink());
        QTest::qWait(1500);
        QVERIFY(session->stop());
        QTRY_VERIFY_WITH_TIMEOUT(session->idle(), 30000);
        oneWholeClip(model.recordAt(0)->videoRecord(), m_lesson->id(), 0.5);
    }
};

QTEST_GUILESS_MAIN(TestKxCaptureFolderLink)
#include "tst_kxcapturefolderlink.moc"
