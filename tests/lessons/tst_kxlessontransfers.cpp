#include "lessons/kxcoursedetails.h"
#include "lessons/kxcoursemodel.h"
#include "lessons/kxlessontransfers.h"

#include <QSignalSpy>
#include <QtTest>

// The window's bar names the listed lessons whose upload or download runs, for as long as it
// runs and while the lesson is listed.
class TestKxLessonTransfers : public QObject {
    Q_OBJECT
    KxCourseModel* model = KxCourseModel::instance();

    static QSharedPointer<KxCourseDetails> lesson(const QString& courseName, const QString& name)
    {
        auto l = QSharedPointer<KxCourseDetails>::create();
        l->setId(QUuid::createUuid());
        l->setCourseName(courseName);
        l->setName(name);
        return l;
    }

private slots:
    void cleanup() { model->Clear(); }

    void namesWhatRuns_data()
    {
        QTest::addColumn<QStringList>("states");
        // The lessons that leave the list afterwards, by their row.
        QTest::addColumn<QList<int>>("removed");
        QTest::addColumn<QString>("text");

        const QString up = KxCourseDetails::kUploading;
        const QString down = KxCourseDetails::kDownloadIng;
        QTest::newRow("nothing runs") << QStringList { KxCourseDetails::kNeedUpload,
            KxCourseDetails::kDontNeedUpload, KxCourseDetails::kUploadSuccess }
                                      << QList<int>() << QString();
        QTest::newRow("an upload") << QStringList { KxCourseDetails::kNeedUpload, up,
            KxCourseDetails::kDontNeedUpload }
                                   << QList<int>() << "正在上传 乙课";
        // A lesson without a course name is named by its name, as its row names it.
        QTest::newRow("a download of a lesson named by its name")
            << QStringList { KxCourseDetails::kNeedUpload, KxCourseDetails::kNeedUpload, down }
            << QList<int>() << "正在下载 丙";
        QTest::newRow("both, in the list's order") << QStringList { down, KxCourseDetails::kNeedUpload, up }
                                                   << QList<int>() << "正在下载 甲课; 正在上传 丙";
        QTest::newRow("ended") << QStringList { KxCourseDetails::kUploadFailed,
            KxCourseDetails::kDownloadComplete, KxCourseDetails::kDownloadFail }
                               << QList<int>() << QString();
        QTest::newRow("an uploading lesson left the list")
            << QStringList { up, KxCourseDetails::kNeedUpload, down } << QList<int> { 0 } << "正在下载 丙";
    }

    void namesWhatRuns()
    {
        QFETCH(QStringList, states);
        QFETCH(QList<int>, removed);
        QFETCH(QString, text);

        KxLessonTransfers* transfers = model->transfers();
        QVERIFY(transfers);
        QCOMPARE(transfers->text(), QString());
        const QList<QSharedPointer<KxCourseDetails>> lessons { lesson("甲课", "甲"), lesson("乙课", "乙"),
            lesson(QString(), "丙") };
        model->append(lessons);
        // Each state taken after the lesson is listed, as an upload or download sets it.
        for (int i = 0; i < lessons.size(); ++i) {
            lessons.at(i)->setUploadState(KxCourseDetails::kUploading);
            lessons.at(i)->setUploadState(states.at(i));
        }
        QSet<QUuid> gone;
        for (int row : removed)
            gone.insert(lessons.at(row)->id());
        model->remove(gone);
        QCOMPARE(transfers->text(), text);

        // A lesson no longer listed changes nothing, whatever it does.
        for (int row : removed)
            lessons.at(row)->setUploadState(KxCourseDetails::kDownloadIng);
        QCOMPARE(transfers->text(), text);
        // The list emptied: nothing runs that the bar names.
        QSignalSpy changed(transfers, &KxLessonTransfers::textChanged);
        model->Clear();
        QCOMPARE(transfers->text(), QString());
        QCOMPARE(changed.count(), text.isEmpty() ? 0 : 1);
    }

    // A lesson listed while its transfer runs is named at once, in its row's place; rows that do
    // not run come and go without a change of the text.
    void listedWhileItRuns()
    {
        KxLessonTransfers* transfers = model->transfers();
        const auto idle = lesson("甲课", "甲");
        const auto uploading = lesson("乙课", "乙");
        const auto downloading = lesson("丙课", "丙");
        uploading->setUploadState(KxCourseDetails::kUploading);
        downloading->setUploadState(KxCourseDetails::kDownloadIng);
        QSignalSpy changed(transfers, &KxLessonTransfers::textChanged);
        model->append(downloading);
        model->append(idle);
        model->append(uploading);
        QCOMPARE(transfers->text(), QString("正在下载 丙课; 正在上传 乙课"));
        QCOMPARE(changed.count(), 2);

        idle->setCourseName("新的甲课");
        idle->setUploadState(KxCourseDetails::kNeedUpload);
        model->remove({ idle->id() });
        QCOMPARE(changed.count(), 2);

        model->remove({ downloading->id() });
        QCOMPARE(transfers->text(), QString("正在上传 乙课"));
        uploading->setUploadState(KxCourseDetails::kUploadSuccess);
        QCOMPARE(transfers->text(), QString());
        QCOMPARE(changed.count(), 4);
    }

    // The name follows a renamed lesson while its transfer runs.
    void followsARename()
    {
        const auto l = lesson("甲课", "甲");
        model->append(l);
        l->setUploadState(KxCourseDetails::kUploading);
        QCOMPARE(model->transfers()->text(), QString("正在上传 甲课"));
        l->setCourseName("新的甲课");
        QCOMPARE(model->transfers()->text(), QString("正在上传 新的甲课"));
        l->setUploadState(KxCourseDetails::kUploadSuccess);
        QCOMPARE(model->transfers()->text(), QString());
    }

    // The row says 上传中… from the upload's status before its state follows (the cloud registers
    // the lesson first): the bar names the upload from the same moment, and until the status ends.
    void namesAnUploadFromItsStatus()
    {
        const auto l = lesson("甲课", "甲");
        model->append(l);
        l->setUploadState(KxCourseDetails::kNeedUpload);
        l->setUploadStatus(KxCourseDetails::kUploading);
        QCOMPARE(model->transfers()->text(), QString("正在上传 甲课"));
        l->setUploadState(KxCourseDetails::kUploading);
        l->setUploadState(KxCourseDetails::kUploadSuccess);
        QCOMPARE(model->transfers()->text(), QString("正在上传 甲课"));
        l->setUploadStatus(KxCourseDetails::kUploadSuccess);
        QCOMPARE(model->transfers()->text(), QString());
    }
};

QTEST_GUILESS_MAIN(TestKxLessonTransfers)
#include "tst_kxlessontransfers.moc"
