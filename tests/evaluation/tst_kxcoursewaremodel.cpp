/*
 * Checks KXCoursewareModel against real folders on disk: a test makes picture folders or JSON
 * arrays, passes them to the model, then compares the coursewares, pages, change signals and log
 * lines that result. Each test gets a random lesson id and a cleared model, since the courseware
 * counter is shared between model instances. Replaced or deleted coursewares are expected to live
 * until deferred deletes run, so some tests watch them through QPointer and flush those deletes by
 * hand.
 */
#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "core/logreader.h"
#include "evaluation/kxcourseware.h"
#include "evaluation/kxcoursewaremodel.h"
#include "evaluation/kxcoursewarepage.h"
#include "lessons/kxlessonpath.h"
#include "support/testsupport.h"

#include <QJsonObject>
#include <QPointer>
#include <QtTest>

namespace {
// The tests run without an event loop of their own, so objects passed to deleteLater() stay until
// this is called. The null receiver means the pending deletes of all objects in this thread are
// handled.
void runDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Keeps the order of pages(), so comparing the result checks the sorting too. The cast relies on
// the list holding only KXCoursewarePage objects.
QStringList pageNames(const KXCourseware* courseware)
{
    QStringList names;
    for (QObject* page : courseware->pages())
        names << static_cast<KXCoursewarePage*>(page)->url().fileName();
    return names;
}

// The index must lie within pages(), because at() does not handle one out of range.
KXCoursewarePage* page(KXCourseware* courseware, int index)
{
    return static_cast<KXCoursewarePage*>(courseware->pages().at(index));
}
} // namespace

// QtTest runs init() before and cleanup() after each test, and also around each data row, so rows
// do not share a model.
class TestKxCoursewareModel : public QObject {
    Q_OBJECT
private:
    // New for each test, so files left on disk by one test do not show up in the next.
    QUuid m_lesson;
    std::unique_ptr<KXCoursewareModel> m_model;

    // A picture folder made the way QML gets it, with the given file names.
    QUrl pictureFolder(const QStringList& files)
    {
        // The returned URL ends with a slash, as newFolderIsAnEmptyIdFolder checks, so a file name
        // can be appended directly.
        const QUrl folder = m_model->createCoursewareDirectoryUrl(m_lesson);
        for (const QString& name : files)
            TestSupport::writeFile(folder.toLocalFile() + name, "jpeg");
        return folder;
    }

    // Only the URL is built and no presentation is written, so the tests using it work without
    // that file.
    QUrl pptUrl(const QString& name) { return QUrl::fromLocalFile(KxDirHelper::dataDir() + "/ppt/" + name); }

private slots:
    void init()
    {
        KxAccountDetails::instance()->setAccountId(11);
        m_lesson = QUuid::createUuid();
        m_model = std::make_unique<KXCoursewareModel>(m_lesson, nullptr);
        // The counter outlives the model. Without this reset, checks such as number() == 0 would
        // depend on which tests ran before.
        m_model->Clear();
    }

    void cleanup()
    {
        // The model goes first, so deletes queued during the test or by its destructor are all
        // handled before the next init().
        m_model.reset();
        runDeferredDeletes();
    }

    void newFolderIsAnEmptyIdFolder()
    {
        // Differs from the model's own lesson, which shows that the folder follows the argument
        // and not the model.
        const QUuid other = QUuid::createUuid();
        const QUrl url = m_model->createCoursewareDirectoryUrl(other);
        QVERIFY(url.isLocalFile());
        const QString path = url.toLocalFile();
        QVERIFY(path.startsWith(KxDirHelper::coursewaresDir(other)));
        QVERIFY(path.endsWith('/'));
        QVERIFY(QFileInfo(path).isDir());
        QVERIFY(QDir(path).isEmpty());
        // QUuid is null for text it cannot parse, so this proves that the folder's name is a valid
        // id.
        QVERIFY(!QUuid(QDir(path).dirName()).isNull());
    }

    void picturesComeInSlideOrder()
    {
        QStringList files { "cover.JPG", "幻灯片11.jpg", "notes.txt" };
        // Written from 10 down to 1, after 11, so creation order cannot pass by luck. Plain text
        // order would fail as well, putting 10 and 11 before 2.
        for (int i = 10; i >= 1; --i)
            files << QString("幻灯片%1.JPG").arg(i);
        const QUrl folder = pictureFolder(files);
        // A folder with a picture's name must not become a page.
        QVERIFY(QDir().mkpath(folder.toLocalFile() + "x.JPG"));

        QSignalSpy changed(m_model.get(), &KXCoursewareModel::coursewaresChanged);
        m_model->addCourseware(pptUrl("第一课.pptx"), folder);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m_model->coursewares().size(), 1);
        KXCourseware* courseware = m_model->coursewareList().first();
        // Twelve pages are expected: the cover, then 1 to 10, then 11. The lower-case .jpg counts
        // as a picture and notes.txt does not.
        QStringList expected { "cover.JPG" };
        for (int i = 1; i <= 10; ++i)
            expected << QString("幻灯片%1.JPG").arg(i);
        expected << "幻灯片11.jpg";
        QCOMPARE(pageNames(courseware), expected);
        QCOMPARE(courseware->name(), QString("第一课.pptx"));
        QCOMPARE(courseware->url(), pptUrl("第一课.pptx"));
        // Empty for a courseware added from a picture folder; load() fills it from the
        // configuration instead.
        QCOMPARE(courseware->path(), QString());
        // The id is not made anew but read from the name of the picture folder, which ties the
        // courseware to its files.
        QCOMPARE(courseware->id(), QUuid(QDir(folder.toLocalFile()).dirName()));
        QCOMPARE(courseware->number(), 0);
        QCOMPARE(page(courseware, 0)->url(), QUrl::fromLocalFile(folder.toLocalFile() + "cover.JPG"));
        // This parent link makes the pages go when their courseware is deleted.
        QCOMPARE(page(courseware, 0)->parent(), courseware);
    }

    void folderWithoutPicturesChangesNothing()
    {
        // Neither a .png file nor a folder called x.JPG counts, so the number of pictures is 0.
        const QUrl folder = pictureFolder({ "a.png" });
        QVERIFY(QDir().mkpath(folder.toLocalFile() + "x.JPG"));
        QSignalSpy changed(m_model.get(), &KXCoursewareModel::coursewaresChanged);
        const LogReader::Mark mark;
        m_model->addCourseware(pptUrl("a.pptx"), folder);
        QCOMPARE(
            mark.since(), QStringList { "KXCoursewareModel::addCourseware, 转换课件为图片后，图片个数为0." });
        QCOMPARE(changed.count(), 0);
        QVERIFY(m_model->coursewares().isEmpty());
        // A refused folder must not use up a number.
        QCOMPARE(KXCoursewareModel::counter(), 0);
    }

    void replacementByUrlAndSameNameBeside()
    {
        m_model->addCourseware(pptUrl("a.pptx"), pictureFolder({ "1.JPG" }));
        m_model->addCourseware(pptUrl("b.pptx"), pictureFolder({ "1.JPG" }));
        QPointer<KXCourseware> oldA = m_model->coursewareList().first();
        QPointer<QObject> oldPage = oldA->pages().first();

        // The URL matches the first entry, so that one is taken out and the new one goes to the
        // end: a, b becomes b, a. It gets number 2, as 0 and 1 were already given out and are not
        // reused.
        m_model->addCourseware(pptUrl("a.pptx"), pictureFolder({ "1.JPG", "2.JPG" }));
        QCOMPARE(m_model->coursewareList().size(), 2);
        QCOMPARE(m_model->coursewareList().at(0)->name(), QString("b.pptx"));
        QCOMPARE(m_model->coursewareList().at(1)->name(), QString("a.pptx"));
        QCOMPARE(m_model->coursewareList().at(1)->number(), 2);
        QCOMPARE(m_model->coursewareList().at(1)->pages().size(), 2);
        QVERIFY(oldA); // deleted later, not at once
        runDeferredDeletes();
        QVERIFY(!oldA);
        QVERIFY(!oldPage);

        // Same file name, another folder: both stay.
        m_model->addCourseware(QUrl::fromLocalFile("/elsewhere/a.pptx"), pictureFolder({ "1.JPG" }));
        QCOMPARE(m_model->coursewareList().size(), 3);
        // existsCourseware() looks at the file name alone: /third/a.pptx was never added but
        // matches a.pptx. addCourseware() compares whole URLs, which is why both a.pptx entries
        // could stay.
        QVERIFY(m_model->existsCourseware(QUrl::fromLocalFile("/third/a.pptx")));
        QVERIFY(m_model->existsCourseware(pptUrl("b.pptx")));
        QVERIFY(!m_model->existsCourseware(pptUrl("c.pptx")));
    }

    void counterIsSharedAndClearResetsIt()
    {
        KXCoursewareModel other(QUuid::createUuid(), nullptr);
        m_model->addCourseware(pptUrl("a.pptx"), pictureFolder({ "1.JPG" }));
        other.addCourseware(pptUrl("b.pptx"), pictureFolder({ "1.JPG" }));
        // The first courseware of this model, yet its number is 1, because m_model took 0 from the
        // same counter.
        QCOMPARE(other.coursewareList().first()->number(), 1);
        QCOMPARE(KXCoursewareModel::counter(), 2);
        m_model->Clear();
        QVERIFY(m_model->coursewares().isEmpty());
        // Clearing one model sets the counter back to 0, although the last number went to the
        // other model.
        QCOMPARE(KXCoursewareModel::counter(), 0);
        m_model->addCourseware(pptUrl("c.pptx"), pictureFolder({ "1.JPG" }));
        QCOMPARE(m_model->coursewareList().first()->number(), 0);
    }

    void setBoardData_data()
    {
        // The test adds one courseware, number 0, with two pages. Valid indexes are therefore 0
        // and 1, and number 7 does not exist.
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("set");
        QTest::newRow("valid") << 0 << 1 << true;
        QTest::newRow("index equal to the count") << 0 << 2 << false;
        QTest::newRow("negative index") << 0 << -1 << false;
        QTest::newRow("unknown number") << 7 << 0 << false;
    }

    void setBoardData()
    {
        QFETCH(int, number);
        QFETCH(int, index);
        QFETCH(bool, set);
        m_model->addCourseware(pptUrl("a.pptx"), pictureFolder({ "1.JPG", "2.JPG" }));
        KXCourseware* courseware = m_model->coursewareList().first();
        QSignalSpy changed0(page(courseware, 0), &KXCoursewarePage::boardDataChanged);
        QSignalSpy changed1(page(courseware, 1), &KXCoursewarePage::boardDataChanged);
        m_model->setBoardData(number, index, "{\"lines\":[]}");
        // The sum shows that exactly one page changed, or none for a refused row; the next check
        // shows it was the page asked for.
        QCOMPARE(changed0.count() + changed1.count(), set ? 1 : 0);
        if (set)
            QCOMPARE(page(courseware, index)->boardData(), QString("{\"lines\":[]}"));
    }

    void deleteCourseAnnouncesAndDeletesLater()
    {
        QSignalSpy changed(m_model.get(), &KXCoursewareModel::coursewaresChanged);
        // With no courseware left to delete, the call must do nothing and send no signal.
        m_model->deleteCourse();
        QCOMPARE(changed.count(), 0);
        m_model->addCourseware(pptUrl("a.pptx"), pictureFolder({ "1.JPG" }));
        m_model->addCourseware(pptUrl("b.pptx"), pictureFolder({ "1.JPG" }));
        QPointer<KXCourseware> first = m_model->coursewareList().first();
        // Drops the two signals sent by the additions, so that only the deletion is counted.
        changed.clear();
        m_model->deleteCourse();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m_model->coursewareList().size(), 1);
        // The first entry is the one removed, so a.pptx goes and b.pptx stays.
        QCOMPARE(m_model->coursewareList().first()->name(), QString("b.pptx"));
        QVERIFY(first);
        runDeferredDeletes();
        QVERIFY(!first);
    }

    void loadFromTheMaterialConfiguration()
    {
        const QString material = KxDirHelper::materialDir(m_lesson);
        QSignalSpy changed(m_model.get(), &KXCoursewareModel::coursewaresChanged);
        const LogReader::Mark mark;
        m_model->load(material, QJsonArray {});
        QCOMPARE(mark.since(), QStringList { "KXCoursewareModel::load, 没有原始课件需要处理" });
        QCOMPARE(changed.count(), 0);

        // Two entries are loaded but one signal is expected, as it is sent for the whole array.
        m_model->load(material,
            QJsonArray { QJsonObject { { "name", "unit1.pptx" }, { "path", "originalCoursewares" } },
                QJsonObject { { "name", "unit2.pptx" }, { "path", "originalCoursewares" } } });
        QCOMPARE(changed.count(), 1);
        const QList<KXCourseware*> list = m_model->coursewareList();
        QCOMPARE(list.size(), 2);
        // The URL is the material folder, the entry's path, a slash and the name joined together.
        QCOMPARE(list.at(1)->url(), QUrl::fromLocalFile(material + "originalCoursewares/unit2.pptx"));
        QCOMPARE(list.at(1)->path(), QString("originalCoursewares"));
        // Loaded entries draw from the counter as added ones do, so the second gets 1.
        QCOMPARE(list.at(1)->number(), 1);
        // A loaded entry only points to the original file; it has no picture folder to take an id
        // or pages from.
        QVERIFY(list.at(1)->id().isNull());
        QVERIFY(list.at(1)->pages().isEmpty());
    }

    void hostileEntriesGetNoFile_data()
    {
        // In each row one half is unacceptable and the other is fine. The path must be
        // originalCoursewares, and the name must not lead to another folder.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("climbing name") << "originalCoursewares"
                                       << "../../../../victim.pptx";
        QTest::newRow("climbing path") << "../../.."
                                       << "victim.pptx";
        QTest::newRow("absolute path") << "/tmp"
                                       << "victim.pptx";
        QTest::newRow("other folder") << "seatsTable"
                                      << "victim.pptx";
        QTest::newRow("parent as name") << "originalCoursewares"
                                        << "..";
        // A backslash separates folders on Windows, so it is refused in a name like a slash.
        QTest::newRow("backslash name") << "originalCoursewares"
                                        << "..\\victim.pptx";
    }

    void hostileEntriesGetNoFile()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        const LogReader::Mark mark;
        m_model->load(KxDirHelper::materialDir(m_lesson),
            QJsonArray { QJsonObject { { "name", name }, { "path", path } } });
        // The entry is kept with an empty URL, not dropped, and one log line reports it.
        QCOMPARE(m_model->coursewareList().size(), 1);
        QCOMPARE(m_model->coursewareList().first()->url(), QUrl());
        QCOMPARE(mark.since().size(), 1);
        QVERIFY(mark.since().first().startsWith("KXCoursewareModel::load, "));

        // The same names in a record file: the courseware copy and a page picture.
        const QString id = QUuid::createUuid().toString();
        // The refused pair is the first page and a good page follows, which shows that one bad
        // page does not affect the next.
        const QJsonArray record { QJsonObject { { "id", id }, { "name", name },
            { "path", "originalCoursewares" },
            { "pages",
                QJsonArray { QJsonObject { { "name", name }, { "path", path } },
                    QJsonObject { { "name", "1.JPG" }, { "path", "coursewares/" + id } } } } } };
        // Replaces the entry left by load(), so first() below is the courseware from the record.
        m_model->FromJson(record);
        KXCourseware* courseware = m_model->coursewareList().first();
        // The copy's folder is fixed; only its name comes from the record.
        const bool plainName = KxLessonPath::isPlainName(name);
        QCOMPARE(courseware->url(),
            plainName ? QUrl::fromLocalFile(KxDirHelper::originalCoursewaresDir(m_lesson) + name) : QUrl());
        QCOMPARE(courseware->pages().size(), 2);
        // The refused page keeps its place with an empty URL, so the indexes of later pages do not
        // shift.
        QCOMPARE(page(courseware, 0)->url(), QUrl());
        QCOMPARE(page(courseware, 1)->url(),
            QUrl::fromLocalFile(KxDirHelper::recordDir(m_lesson) + "coursewares/" + id + "/1.JPG"));
    }

    void jsonRoundTripKeepsPagesBoardDataClipsAndNotes()
    {
        // Given in reverse; sorting puts 幻灯片2.JPG at index 1, the page that gets all the extra
        // data below.
        m_model->addCourseware(pptUrl("a.pptx"), pictureFolder({ "幻灯片2.JPG", "幻灯片1.JPG" }));
        KXCourseware* courseware = m_model->coursewareList().first();
        page(courseware, 1)->setBoardData("{\"ink\":1}");
        page(courseware, 1)
            ->videoRecord()
            ->FromJson(QJsonArray { QJsonObject { { "url", "v.mp4" }, { "begintick", 4 } } });
        const QString guid = page(courseware, 1)->textRecord()->createTextGuid();
        page(courseware, 1)->textRecord()->addTextNote("注", "#fff", 10, guid);

        const QJsonArray json = m_model->ToJson();
        const QJsonObject first = json.at(0).toObject();
        QCOMPARE(first.value("id").toString(), courseware->id().toString());
        QCOMPARE(first.value("name").toString(), QString("a.pptx"));
        QCOMPARE(first.value("path").toString(), QString());
        const QJsonObject secondPage = first.value("pages").toArray().at(1).toObject();
        QCOMPARE(secondPage.value("name").toString(), QString("幻灯片2.JPG"));
        // Stored relative to the lesson's record folder, not as an absolute path.
        QCOMPARE(secondPage.value("path").toString(), "coursewares/" + courseware->id().toString());
        // The board data itself is not in the JSON, which only names the file holding it.
        QCOMPARE(secondPage.value("boardData").toObject().value("path").toString(), QString("mutidata"));
        // Every writing adds new board files.
        const QString firstBoard = secondPage.value("boardData").toObject().value("name").toString();
        QVERIFY(m_model->ToJson()
                    .at(0)
                    .toObject()
                    .value("pages")
                    .toArray()
                    .at(1)
                    .toObject()
                    .value("boardData")
                    .toObject()
                    .value("name")
                    .toString()
            != firstBoard);

        // Uses the same lesson, because the relative paths in the JSON are resolved against that
        // lesson's folders.
        KXCoursewareModel reopened(m_lesson, nullptr);
        QSignalSpy changed(&reopened, &KXCoursewareModel::coursewaresChanged);
        // Reads the first writing although a second has happened since, so the later one must
        // leave the earlier board files intact.
        reopened.FromJson(json);
        QCOMPARE(changed.count(), 1);
        KXCourseware* back = reopened.coursewareList().first();
        // The original URL is not restored: the saved path is empty, so there is no copy to point
        // to.
        QCOMPARE(back->url(), QUrl());
        QCOMPARE(back->id(), courseware->id());
        // The shared counter stood at 1 after the addition, so reading a record does not simply
        // carry on from it.
        QCOMPARE(back->number(), 0);
        QCOMPARE(pageNames(back), pageNames(courseware));
        QCOMPARE(page(back, 1)->url(), page(courseware, 1)->url());
        QCOMPARE(page(back, 1)->boardData(), QString("{\"ink\":1}"));
        QCOMPARE(page(back, 1)->videoRecord()->ToJson(), page(courseware, 1)->videoRecord()->ToJson());
        QCOMPARE(page(back, 1)->textRecord()->ToJson(), page(courseware, 1)->textRecord()->ToJson());
        QCOMPARE(reopened.ToJson().at(0).toObject().value("pages").toArray().size(), 2);

        // Text that is not a valid id gives a null id, and the entry is still read, even without a
        // pages list.
        const QJsonArray withCopy { QJsonObject {
            { "id", "no id" }, { "name", "u.pptx" }, { "path", "originalCoursewares" } } };
        reopened.FromJson(withCopy);
        QCOMPARE(reopened.coursewareList().first()->url(),
            QUrl::fromLocalFile(KxDirHelper::originalCoursewaresDir(m_lesson) + "u.pptx"));
        QVERIFY(reopened.coursewareList().first()->id().isNull());
        changed.clear();
        // An empty array empties the list without sending coursewaresChanged, unlike a record with
        // entries.
        reopened.FromJson(QJsonArray {});
        QCOMPARE(changed.count(), 0);
        QVERIFY(reopened.coursewares().isEmpty());
    }
};

// Creates a QCoreApplication, which the deferred deletes need, without requiring a display. The
// .moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestKxCoursewareModel)
#include "tst_kxcoursewaremodel.moc"
