/*
 * Saves lessons for a fresh account and reads the result back from the places a save writes to:
 * the files in the lesson's material folder, spec.json among them, and the configuration column of
 * the record row. Most tests go through KxCourseModel::saveCourse; those with a colleague's shared
 * lesson go on to a KxCourseSaver of their own after the model has refused. Templates come from
 * the account's tables once a store is shifted to them, and decks from the courseware list. That
 * list, the stores and the model outlive a single test, so init() changes the account and resets
 * the stores, and several tests clear the list or undo their choices themselves.
 */
#include "core/kxdirhelper.h"
#include "core/logreader.h"
#include "lessonfixture.h"
#include "lessons/kxcoursedbhelper.h"
#include "lessons/kxcoursesaver.h"
#include "storefixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

#include <cerrno>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace LessonFixture;
using namespace StoreFixture;

namespace {
// The id in this name is fixed: the file is called so whatever id the account's segment row has.
const QString kSegmentFile = QStringLiteral("segmentIndicator/{0f9a3e56-8b2d-4cd9-be84-1f8036b93ad1}.json");

// A missing or malformed file gives an empty object, so the comparison in the test fails and
// nothing crashes.
QJsonObject specFile(const QUuid& lessonId)
{
    return QJsonDocument::fromJson(TestSupport::readFile(KxDirHelper::materialDir(lessonId) + "spec.json"))
        .object();
}

// Which file stands at a path: a copy made again is another file.
struct FileStamp {
    // The inode tells a file put in place of another, the time tells one rewritten in place;
    // either difference counts as a new copy.
    quint64 inode = 0;
    qint64 modifiedNs = 0;
    bool operator!=(const FileStamp& other) const
    {
        return inode != other.inode || modifiedNs != other.modifiedNs;
    }
};

// A path that cannot be examined gives the zero stamp.
FileStamp stampOf(const QString& path)
{
    // The word struct is needed, because a function of the same name hides the type.
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    // Seconds are widened to 64 bits before the multiplication: 2 s and 5 ns become 2000000005,
    // and present-day times stay well inside the range.
    return { quint64(info.st_ino), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec };
}

bool setModified(const QString& path, const QDateTime& when)
{
    // The file must be open for its time to be set. ReadWrite leaves the content as it is, where
    // WriteOnly alone would empty it.
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(when, QFileDevice::FileModificationTime);
}

// Changes the chosen deck (its path) or the lesson's copy of it (the copy's path) between two saves.
using DeckChange = std::function<bool(const QString& deck, const QString& copy)>;

// The account chooses whose database is read and the creator whose record in it; the two differ
// for a colleague's shared lesson.
QJsonObject specColumn(int account, int creator, const QUuid& lessonId)
{
    KxCourseDBHelper helper;
    helper.setAccountId(account);
    QJsonDocument spec;
    if (helper.GetMaterialContentSpec(creator, lessonId, &spec) != 0)
        return QJsonObject { { "no", "row" } };
    return spec.object();
}
} // namespace

// Lets a test data column carry the function, since QTest keeps its values by meta type.
Q_DECLARE_METATYPE(DeckChange)

// Saving a lesson: its material folder, its configuration in spec.json and in the record row,
// and its rows.
class TestKxCourseSaver : public QObject {
    Q_OBJECT
    KxCourseModel* model = KxCourseModel::instance();
    // Initialised from model, so it has to stay declared after it: members are initialised in the
    // order of their declaration.
    KxOriginalCoursewareModel* coursewares = model->getOriginalCoursewareModel();
    QTemporaryDir sources;
    int account = 0;

    QUrl source(const QString& name, const QByteArray& content)
    {
        // A second call with the same name overwrites the file, so the address a test already
        // listed then leads to new content.
        TestSupport::writeFile(sources.filePath(name), content);
        return QUrl::fromLocalFile(sources.filePath(name));
    }
    // Saves as the lesson page's 保存 does, past its refusal of a colleague's shared lesson: the
    // saver itself still keeps what such a lesson downloaded, for any caller that saves one.
    int saveAsThePageChose(KxCourseDetails* lesson)
    {
        if (lesson->isPrivate())
            return model->saveCourse(lesson);
        // The refusal is checked on the way: if the model saves a shared lesson or fails
        // otherwise, -100 comes back and the caller's comparison with 0 fails.
        if (model->saveCourse(lesson) != KxCourseSaver::SharedLesson)
            return -100;
        // A saver made here has no choices yet; it takes them from the stores before it saves,
        // together with the same courseware list.
        KxCourseSaver saver(account);
        KxCourseModel::chooseFromStores(saver);
        return saver.save(lesson, *coursewares);
    }
    QSharedPointer<KxCourseDetails> ownLesson(const QString& name)
    {
        auto l = lesson(name, account);
        // The lesson starts without a record id, so its first save has to come up with the record
        // row itself.
        l->setRecordId(QUuid());
        return l;
    }

private slots:
    void initTestCase() { useShippedTemplate(); }
    void init()
    {
        // The new account is set before the stores are reset, so the reset already happens under
        // it.
        account = freshAccount();
        KxAccountDetails::instance()->setAccountId(account);
        resetStores();
    }

    void nothingChosen()
    {
        auto l = ownLesson("空白课");
        QCOMPARE(model->saveCourse(l.data()), 0);
        const QJsonObject spec = specFile(l->id());
        QStringList keys = spec.keys();
        keys.sort();
        // Templates that were not chosen leave no key at all, while the courseware list is present
        // even when empty and the segment set has its entry without being chosen.
        QCOMPARE(keys, QStringList({ "courseDetails", "originalCoursewares", "segmentIndicator" }));
        QCOMPARE(spec.value("courseDetails").toObject(), l->ToJson());
        QCOMPARE(spec.value("originalCoursewares").toArray(), QJsonArray());
        QCOMPARE(spec.value("segmentIndicator").toObject(),
            QJsonObject({ { "guid", "{0f9a3e56-8b2d-4cd9-be84-1f8036b93ad1}" },
                { "name", "{0f9a3e56-8b2d-4cd9-be84-1f8036b93ad1}.json" }, { "path", "segmentIndicator" } }));
        QCOMPARE(filesUnder(KxDirHelper::materialDir(l->id())), QStringList({ kSegmentFile, "spec.json" }));
        QCOMPARE(specColumn(account, account, l->id()), spec);
        QCOMPARE(rows(account, "SELECT * FROM KxCourseRecord").size(), 1);
    }

    // Ids given in capitals are written in the lower-case braced form, in names and entries.
    void chosenTemplates()
    {
        const QUuid activity("{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}");
        const QUuid evaluation = QUuid::createUuid();
        const QUuid seats = QUuid::createUuid();
        // The number picks the kind of template: 3 for activities, 1 for evaluations and 2 for
        // seats, matching the stores shifted below.
        QVERIFY(putTemplate(account, 3, activity, "Classroom activity", "[{\"name\":\"活动\"}]"));
        QVERIFY(putTemplate(account, 1, evaluation, "评价", "[{\"name\":\"评价项\"}]"));
        QVERIFY(putTemplate(account, 2, seats, "座位", "{\"seats\":[]}"));
        // The stores are reset after the rows are written and before ShiftTo, so that each store
        // can find the id it is shifted to.
        resetStores();
        KxActivityIndicatorStoreModel::instance()->ShiftTo(activity);
        KxEvaluationIndicatorStoreModel::instance()->ShiftTo(evaluation);
        KxSeatsTableStoreModel::instance()->ShiftTo(seats);
        coursewares->AddList({ source("unit1.pptx", "one"), source("unit2.pptx", "two") });

        auto l = ownLesson("有模板");
        QCOMPARE(model->saveCourse(l.data()), 0);
        const QString activityText = "{1b4e28ba-2fa1-11d2-883f-0016d3cca427}";
        const QString material = KxDirHelper::materialDir(l->id());
        // The comparison depends on order, so the expected paths stand alphabetically: seatsTable
        // comes before segmentIndicator, and spec.json is last.
        QCOMPARE(filesUnder(material),
            QStringList({ "activityIndicator/" + activityText + ".json",
                "evaluationIndicator/" + evaluation.toString() + ".json", "originalCoursewares/unit1.pptx",
                "originalCoursewares/unit2.pptx", "seatsTable/" + seats.toString() + ".json", kSegmentFile,
                "spec.json" }));
        QCOMPARE(TestSupport::readFile(material + "activityIndicator/" + activityText + ".json"),
            QByteArray("[{\"name\":\"活动\"}]"));
        QCOMPARE(TestSupport::readFile(material + "originalCoursewares/unit2.pptx"), QByteArray("two"));
        const QJsonObject spec = specFile(l->id());
        QCOMPARE(spec.value("activityIndicator").toObject(),
            QJsonObject({ { "guid", activityText }, { "name", activityText + ".json" },
                { "path", "activityIndicator" }, { "activityIndicatorName", "Classroom activity" } }));
        QCOMPARE(spec.value("evaluationIndicator").toObject().value("evaluationIndicatorName").toString(),
            QString("评价"));
        QCOMPARE(spec.value("seatsTable").toObject().value("path").toString(), QString("seatsTable"));
        QCOMPARE(spec.value("originalCoursewares").toArray(),
            QJsonArray({ QJsonObject { { "name", "unit1.pptx" }, { "path", "originalCoursewares" } },
                QJsonObject { { "name", "unit2.pptx" }, { "path", "originalCoursewares" } } }));
        QCOMPARE(specColumn(account, account, l->id()), spec);
    }

    // The account's one segment set is saved whatever id it carries.
    void segmentSetReadByItsKind()
    {
        // The row gets a random id and the stores are not reset after it, so the save has to find
        // the set in the table by itself and write it under the fixed name.
        QVERIFY(exec(account,
            QString("INSERT INTO KxSegmentIndicator (Id, Name, Content) VALUES ('%1', '环节', "
                    "'[{\"name\":\"导入\"},{\"name\":\"新授\"}]')")
                .arg(QUuid::createUuid().toString())));
        auto l = ownLesson("环节");
        QCOMPARE(model->saveCourse(l.data()), 0);
        QCOMPARE(TestSupport::readFile(KxDirHelper::materialDir(l->id()) + kSegmentFile),
            QByteArray("[{\"name\":\"导入\"},{\"name\":\"新授\"}]"));
    }

    // A second save rewrites documents and configuration, brings the copy of the edited deck up to
    // date and keeps one record row.
    void savingTwice()
    {
        const QUuid activity = QUuid::createUuid();
        QVERIFY(putTemplate(account, 3, activity, "活动", "[1]"));
        resetStores();
        KxActivityIndicatorStoreModel::instance()->ShiftTo(activity);
        const QUrl unit = source("twice.pptx", "first");
        coursewares->add(unit);
        auto l = ownLesson("两次");
        QCOMPARE(model->saveCourse(l.data()), 0);

        // The stores are neither reset nor shifted again after this, so "[2]" can reach the lesson
        // only if the save reads the table anew.
        QVERIFY(putTemplate(account, 3, activity, "活动", "[2]"));
        TestSupport::writeFile(unit.toLocalFile(), "second");
        l->setCourseName("两次保存");
        QCOMPARE(model->saveCourse(l.data()), 0);
        const QString material = KxDirHelper::materialDir(l->id());
        QCOMPARE(TestSupport::readFile(material + "activityIndicator/" + activity.toString() + ".json"),
            QByteArray("[2]"));
        QCOMPARE(TestSupport::readFile(material + "originalCoursewares/twice.pptx"), QByteArray("second"));
        const QJsonObject spec = specFile(l->id());
        QCOMPARE(spec.value("courseDetails").toObject().value("courseName").toString(), QString("两次保存"));
        QCOMPARE(rows(account, "SELECT * FROM KxCourseRecord").size(), 1);
        QCOMPARE(rows(account, "SELECT * FROM KxCourse").size(), 1);
        QCOMPARE(specColumn(account, account, l->id()), spec);
    }

    // A deck changed under the name the lesson's copy has, edited in place or put in place of the
    // listed one: the next save replaces the copy. A deck that still holds what the copy holds is
    // not copied again; a copy that cannot be replaced fails the save and names the deck.
    void deckChangedUnderItsName_data()
    {
        QTest::addColumn<DeckChange>("change");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("copy"); // what the lesson's copy holds afterwards
        QTest::addColumn<bool>("copiedAgain");

        // An editor saves the file later than the first save: its time moves on.
        const auto edit = [](const QString& deck, const QByteArray& content) {
            // The old time is read before the write and then moved on by ten seconds, so the edit
            // shows even where both writes fall within one tick of the file system's clock.
            const QDateTime before = QFileInfo(deck).lastModified();
            TestSupport::writeFile(deck, content);
            return setModified(deck, before.addSecs(10));
        };
        const auto replaceRow = [this](const QString& deck, const QByteArray& content) {
            // The list holds just this deck, so row 0 is the one to take out. The replacement lies
            // in another folder under the same file name, and so competes for the same copy.
            coursewares->remove(0);
            const QString other = sources.filePath("elsewhere/" + QFileInfo(deck).fileName());
            TestSupport::writeFile(other, content);
            return coursewares->add(QUrl::fromLocalFile(other)) == 0;
        };
        // "deck one" and "deck two" are both eight bytes long, so the size gives nothing away and
        // only the time and the content differ.
        QTest::newRow("edited in place, same size")
            << DeckChange([=](const QString& deck, const QString&) { return edit(deck, "deck two"); }) << 0
            << QByteArray("deck two") << true;
        // Put in place with its time kept (cp -p, an editor that keeps it): size and time as before.
        QTest::newRow("edited in place, same size, time kept") << DeckChange(
            [](const QString& deck, const QString&) {
                // With the old time put back, size and modification time both match the first
                // save; a check of those two alone would keep the outdated copy.
                const QDateTime before = QFileInfo(deck).lastModified();
                return TestSupport::writeFile(deck, "deck two") && setModified(deck, before);
            }) << 0 << QByteArray("deck two") << true;
        QTest::newRow("edited in place, longer") << DeckChange([=](const QString& deck, const QString&) {
            return edit(deck, "the deck, edited and saved again");
        }) << 0 << QByteArray("the deck, edited and saved again")
                                                 << true;
        QTest::newRow("removed, another file of that name added") << DeckChange(
            [=](const QString& deck, const QString&) { return replaceRow(deck, "another deck"); })
                                                                  << 0 << QByteArray("another deck") << true;
        QTest::newRow("unchanged") << DeckChange([](const QString&, const QString&) { return true; }) << 0
                                   << QByteArray("deck one") << false;
        // The path is new but the bytes are equal, so the copy already there must keep its stamp:
        // the content decides, not where the deck came from.
        QTest::newRow("removed, an equal file of that name added")
            << DeckChange([=](const QString& deck, const QString&) { return replaceRow(deck, "deck one"); })
            << 0 << QByteArray("deck one") << false;
        QTest::newRow("a folder in the copy's place")
            << DeckChange([=](const QString& deck, const QString& copy) {
                   // A folder at the copy's path cannot be replaced by a file. The deck is edited
                   // as well, since an unchanged one might never be copied. The stamp still
                   // changes, because the folder has one of its own.
                   return QFile::remove(copy) && QDir().mkpath(copy) && edit(deck, "deck two");
               })
            << int(KxCourseSaver::CoursewareNotCopied) << QByteArray() << true;
    }
    void deckChangedUnderItsName()
    {
        QFETCH(DeckChange, change);
        QFETCH(int, result);
        QFETCH(QByteArray, copy);
        QFETCH(bool, copiedAgain);
        // The list belongs to the shared model, so decks from earlier rows or tests would
        // otherwise be saved along with this one.
        coursewares->Clear();
        const QUrl deck = source("unit1.pptx", "deck one");
        QCOMPARE(coursewares->add(deck), 0);
        auto l = ownLesson("换了课件");
        QCOMPARE(model->saveCourse(l.data()), 0);
        const QString folder = KxDirHelper::originalCoursewaresDir(l->id());
        const QString copyPath = folder + "/unit1.pptx";
        QCOMPARE(TestSupport::readFile(copyPath), QByteArray("deck one"));
        // Taken after the first save and before the change, so any difference later comes from the
        // change or the second save.
        const FileStamp first = stampOf(copyPath);

        QVERIFY(change(deck.toLocalFile(), copyPath));
        // Only log lines written from here on are counted, which leaves out those of the first
        // save.
        LogReader::Mark mark;
        QCOMPARE(model->saveCourse(l.data()), result);
        QCOMPARE(stampOf(copyPath) != first, copiedAgain);
        if (result == 0) {
            QCOMPARE(TestSupport::readFile(copyPath), copy);
            QCOMPARE(model->saveFailure(), QString());
            // The deck must be the only file in the folder, so nothing temporary may remain beside
            // it.
            QCOMPARE(filesUnder(folder), QStringList({ "unit1.pptx" }));
        } else {
            QVERIFY2(model->saveFailure().startsWith("unit1.pptx: 副本不能放到位"),
                qPrintable(model->saveFailure()));
            QCOMPARE(mark.since().filter("KxOriginalCoursewareModel::CopyTo, 复制原始课件失败").size(), 1);
            QVERIFY(QFileInfo(copyPath).isDir());
            QCOMPARE(filesUnder(folder), QStringList());
        }
        // This holds for the failed save too: the first save had already named the deck, and the
        // failure does not take that entry away.
        QCOMPARE(specFile(l->id()).value("originalCoursewares").toArray(),
            QJsonArray({ QJsonObject { { "name", "unit1.pptx" }, { "path", "originalCoursewares" } } }));
        coursewares->Clear();
    }

    // A colleague's shared lesson names templates this account's tables do not hold: a save keeps
    // the documents it downloaded, byte for byte, and the configuration still names them. A
    // template the tables hold is written from them; one without content (and an account without
    // a segment set) gives an empty document where the lesson has none yet.
    void templateDocumentsASaveCannotRebuild_data()
    {
        QTest::addColumn<bool>("colleague");
        QTest::addColumn<bool>("inTables");
        QTest::addColumn<QByteArray>("stored"); // content in the account's tables
        // Null and empty differ here: a null value means that no file is written beforehand.
        QTest::addColumn<QByteArray>("onDisk"); // the lesson's document before the save; null for none
        QTest::addColumn<QByteArray>("expected");
        const QByteArray downloaded = "[{\"name\":\"同事的活动\",\"items\":[1,2,3]}]";
        QTest::newRow("colleague's template, not in the tables")
            << true << false << QByteArray() << downloaded << downloaded;
        // The tables win over the document on disk as soon as they hold the template, even in a
        // colleague's lesson.
        QTest::newRow("colleague's template, also in the tables")
            << true << true << QByteArray("[1]") << downloaded << QByteArray("[1]");
        // The new text is shorter than the old one, so a write that did not cut the file off would
        // leave the old tail behind the two brackets.
        QTest::newRow("own template rewritten shorter")
            << false << true << QByteArray("[]") << downloaded << QByteArray("[]");
        // A null byte array compares equal to an empty one, so an empty document meets the
        // expectation.
        QTest::newRow("no content, no document yet")
            << false << true << QByteArray() << QByteArray() << QByteArray();
    }
    void templateDocumentsASaveCannotRebuild()
    {
        QFETCH(bool, colleague);
        QFETCH(bool, inTables);
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, onDisk);
        QFETCH(QByteArray, expected);
        const QUuid activity = QUuid::createUuid();
        const QUuid evaluation = QUuid::createUuid();
        const QUuid seats = QUuid::createUuid();
        const QList<QPair<int, QUuid>> chosen { { 3, activity }, { 1, evaluation }, { 2, seats } };
        if (inTables) {
            for (const auto& c : chosen)
                QVERIFY(putTemplate(account, c.first, c.second, "本账号的", stored));
        }
        resetStores();

        // Any other number makes the lesson a colleague's; the offset keeps it apart from this
        // account's own.
        const int creator = colleague ? account + 50000 : account;
        auto l = lesson("共享课", creator);
        l->setIsPrivate(!colleague);
        l->setOnlyInHere(false);
        KxCourseDBHelper helper;
        helper.setAccountId(account);
        QCOMPARE(helper.SaveCourse(l.data()), 0);
        const QString material = KxDirHelper::materialDir(l->id());
        const QStringList documents { "activityIndicator/" + activity.toString() + ".json",
            "evaluationIndicator/" + evaluation.toString() + ".json",
            "seatsTable/" + seats.toString() + ".json" };
        if (!onDisk.isNull()) {
            for (const QString& document : documents + QStringList { kSegmentFile })
                TestSupport::writeFile(material + document, onDisk);
        }
        // The names in the configuration say 同事的 while the rows in the tables are named 本账号的, so
        // the name found after the save shows which of the two it came from.
        const QJsonObject config { { "courseDetails", l->ToJson() }, { "originalCoursewares", QJsonArray() },
            { "activityIndicator",
                QJsonObject { { "guid", activity.toString() }, { "activityIndicatorName", "同事的活动" } } },
            { "evaluationIndicator",
                QJsonObject {
                    { "guid", evaluation.toString() }, { "evaluationIndicatorName", "同事的评价" } } },
            { "seatsTable",
                QJsonObject { { "guid", seats.toString() }, { "seatsTableName", "同事的座位" } } } };
        // The configuration has to be in the creator's record before the lesson becomes the
        // current one: the templates are chosen from it, as the test itself never shifts a store.
        QCOMPARE(helper.SetMaterialContentSpec(creator, l->id(), QJsonDocument(config)), 0);
        model->append(l);
        model->changeCurrentCourse(l.data());

        QCOMPARE(saveAsThePageChose(l.data()), 0);
        for (const QString& document : documents)
            QCOMPARE(TestSupport::readFile(material + document), expected);
        // The account holds no segment set either: the lesson's copy stays.
        QCOMPARE(TestSupport::readFile(material + kSegmentFile), onDisk);
        const QJsonObject spec = specFile(l->id());
        QCOMPARE(spec.value("activityIndicator").toObject().value("guid").toString(), activity.toString());
        QCOMPARE(spec.value("seatsTable").toObject().value("guid").toString(), seats.toString());
        if (colleague && !inTables)
            QCOMPARE(spec.value("evaluationIndicator").toObject().value("evaluationIndicatorName").toString(),
                QString("同事的评价"));
        // The model and the stores live on after this row, so the lesson and the choices are taken
        // out again; otherwise the next save would find these templates still chosen.
        model->remove({ l->id() });
        for (KxStoreGeneralViewModel* store : stores())
            store->setShiftyItem(nullptr);
    }

    // The lesson's folders and files hold pupils' data: whatever the umask and the mode of a
    // chosen courseware, everything the save writes or copies is the user's alone.
    void savedFilesAreTheUsersAlone()
    {
        // Under this umask a file created with default rights would get mode 0644 and a folder
        // 0755, so private modes can only come from the save itself.
        const mode_t umaskBefore = ::umask(022);
        const QUrl readable = source("readable.pptx", "open to all");
        const QUrl runnable = source("runnable.pptx", "even runnable");
        // The hex digits of Qt's permissions stand for owner, user, group and others: 0x6444 gives
        // mode 0644, and 0x7555 below gives 0755.
        QVERIFY(QFile::setPermissions(readable.toLocalFile(), QFileDevice::Permissions(0x6444)));
        QVERIFY(QFile::setPermissions(runnable.toLocalFile(), QFileDevice::Permissions(0x7555)));
        coursewares->AddList({ readable, runnable });
        auto l = ownLesson("权限");
        // The result is kept and compared only after the umask is back, because a failing
        // comparison leaves the function at once.
        const int saved = model->saveCourse(l.data());
        ::umask(umaskBefore);
        QCOMPARE(saved, 0);
        QCOMPARE(filesUnder(KxDirHelper::originalCoursewaresDir(l->id())),
            QStringList({ "readable.pptx", "runnable.pptx" }));
        // Looks at the lesson's whole folder, not just the material, and expects an empty list of
        // paths that others could open.
        QCOMPARE(TestSupport::notPrivate(KxDirHelper::courseDir(l->id())), QStringList());
    }

    // A lesson row without its creator's record row gets one, so the column holds the configuration.
    void missingRecordRowIsMade()
    {
        auto l = ownLesson("缺记录");
        QCOMPARE(model->saveCourse(l.data()), 0);
        QVERIFY(exec(account, "DELETE FROM KxCourseRecord"));
        // Confirms that the row is really gone, so the row found after the next save must be a new
        // one.
        QCOMPARE(specColumn(account, account, l->id()), QJsonObject({ { "no", "row" } }));
        QCOMPARE(model->saveCourse(l.data()), 0);
        QCOMPARE(rows(account, "SELECT * FROM KxCourseRecord").size(), 1);
        QCOMPARE(specColumn(account, account, l->id()), specFile(l->id()));
    }

    // A shared lesson's configuration travels from another machine: what it names outside the
    // lesson's courseware folder is neither listed nor copied into the material (and so its archive).
    void hostileConfigurationCopiesNothing_data()
    {
        // Each row is one entry of the configuration, a folder and a name. In some the folder
        // leads away and the name is plain, in others the reverse, so both parts have to be
        // checked.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("absolute name") << "originalCoursewares"
                                       << "/etc/passwd";
        QTest::newRow("parent name") << "originalCoursewares"
                                     << "../../x";
        QTest::newRow("absolute folder") << "/etc"
                                         << "passwd";
        QTest::newRow("parent folder") << "../.."
                                       << "x";
        // Begins with the right folder but ends two levels above the material folder, so comparing
        // the start of the path is not enough.
        QTest::newRow("folder that climbs") << "originalCoursewares/../../.."
                                            << "x";
        // This path stays inside the material folder, and the test puts a real file there; it is
        // refused because it is not in the courseware folder.
        QTest::newRow("another folder") << "seatsTable"
                                        << "x";
        // On Linux a backslash is an ordinary character in a name, yet the name is refused, as is
        // the drive form in the last row.
        QTest::newRow("backslash") << "originalCoursewares"
                                   << "..\\..\\x";
        QTest::newRow("dot dot") << "originalCoursewares"
                                 << "..";
        QTest::newRow("drive") << "originalCoursewares"
                               << "C:x";
    }
    void hostileConfigurationCopiesNothing()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        const int sharer = account + 50000;
        auto shared = lesson("共享课", sharer);
        shared->setIsPrivate(false);
        shared->setOnlyInHere(false);
        KxCourseDBHelper helper;
        helper.setAccountId(account);
        QCOMPARE(helper.SaveCourse(shared.data()), 0);
        const QString material = KxDirHelper::materialDir(shared->id());
        TestSupport::writeFile(material + "originalCoursewares/good.pptx", "good");
        TestSupport::writeFile(material + "seatsTable/x", "not a courseware");
        // The refused entry stands before the good one, so the test also shows that the rest of
        // the list is still read.
        const QJsonObject config { { "courseDetails", shared->ToJson() },
            { "originalCoursewares",
                QJsonArray { QJsonObject { { "name", name }, { "path", path } },
                    QJsonObject { { "name", "good.pptx" }, { "path", "originalCoursewares" } } } } };
        QCOMPARE(helper.SetMaterialContentSpec(sharer, shared->id(), QJsonDocument(config)), 0);
        model->append(shared);

        LogReader::Mark mark;
        model->changeCurrentCourse(shared.data());
        QCOMPARE(mark.since().filter("KxCourseModel::changeCurrentCourse, 拒绝课程目录以外的文件").size(), 1);
        QCOMPARE(coursewares->count(), 2);
        QCOMPARE(coursewares->at(0)->name(), QString("good.pptx"));
        // The deck is listed from the lesson's own folder, so in the save below source and copy
        // are the same file, and it has to survive that.
        QCOMPARE(coursewares->at(0)->url(), QUrl::fromLocalFile(material + "originalCoursewares/good.pptx"));

        QCOMPARE(saveAsThePageChose(shared.data()), 0);
        QCOMPARE(filesUnder(material + "originalCoursewares"), QStringList({ "good.pptx" }));
        // The refused entry is gone from the saved configuration as well, so it does not travel on
        // with the lesson.
        QCOMPARE(specFile(shared->id()).value("originalCoursewares").toArray(),
            QJsonArray({ QJsonObject { { "name", "good.pptx" }, { "path", "originalCoursewares" } } }));
        // Only the planted seatsTable/x files are called x or passwd anywhere in the data folder.
        for (const QString& file :
            filesUnder(KxDirHelper::dataDir()).filter(QRegularExpression("(^|/)(x|passwd)$")))
            QVERIFY2(file.endsWith("/material/seatsTable/x"), qPrintable(file));
        model->remove({ shared->id() });
    }

    void nullLessonWritesNothing()
    {
        // Listed before both calls, so that even an empty folder left by a refused save's files
        // would not matter, but a single new file would.
        const QStringList before = filesUnder(KxDirHelper::dataDir() + "/res");
        QCOMPARE(model->saveCourse(nullptr), int(KxCourseSaver::NoLesson));
        KxCourseDetails noId;
        QCOMPARE(model->saveCourse(&noId), int(KxCourseSaver::NoLesson));
        QCOMPARE(filesUnder(KxDirHelper::dataDir() + "/res"), before);
        QCOMPARE(rows(account, "SELECT * FROM KxCourse").size(), 0);
    }

    // A step that fails is logged and reported; the steps after it still run.
    void failedStepIsReported()
    {
        auto l = ownLesson("失败");
        // A folder of that name keeps spec.json from being written, while the material folder
        // around it exists and can take the other files.
        QVERIFY(QDir().mkpath(KxDirHelper::materialDir(l->id()) + "spec.json"));
        LogReader::Mark mark;
        QCOMPARE(model->saveCourse(l.data()), int(KxCourseSaver::SpecNotWritten));
        QVERIFY(mark.since().filter("KxCourseModel::saveCourse, ").size() >= 1);
        QCOMPARE(rows(account, "SELECT * FROM KxCourse").size(), 1);
        // The column receives the configuration although the file did not: the three keys are
        // those of a lesson with nothing chosen.
        QCOMPARE(specColumn(account, account, l->id()).keys().size(), 3);
    }

    // A deck that went after it was chosen: the save fails at its copy and tells which deck and
    // why; the next save that succeeds tells nothing.
    void vanishedDeckIsNamed()
    {
        coursewares->Clear();
        const QUrl deck = source("走了.pptx", "deck");
        QCOMPARE(coursewares->add(deck), 0);
        // The deck is deleted only after it was added, so the list still holds it and its absence
        // comes to light during the save.
        QVERIFY(QFile::remove(deck.toLocalFile()));
        auto l = ownLesson("课件不见了");
        QCOMPARE(model->saveCourse(l.data()), int(KxCourseSaver::CoursewareNotCopied));
        QCOMPARE(model->saveFailure(), QStringLiteral("走了.pptx: 原文件不存在"));
        // The file returns under the same path, so the listed deck works again without being added
        // anew.
        TestSupport::writeFile(deck.toLocalFile(), "deck");
        QCOMPARE(model->saveCourse(l.data()), 0);
        QCOMPARE(model->saveFailure(), QString());
        coursewares->Clear();
    }

    // A deck copied into a lessons folder with too little room: the save fails at the copy and says
    // the disk is full, and spec.json and the record row still name the decks the lesson named
    // before, whose copies stay whole; no part of the new copy is left. On a real small tmpfs, in
    // a mount namespace of the test's own.
    void aDeckOnAFullDiskIsNotNamed_data()
    {
        QTest::addColumn<bool>("deckBefore");
        QTest::newRow("first deck") << false;
        QTest::newRow("a second deck") << true;
    }
    void aDeckOnAFullDiskIsNotNamed()
    {
        QFETCH(bool, deckBefore);
        // Static, so both rows share one namespace and one result, 0 or the error number. Making
        // every mount private keeps the small disk mounted below from showing up outside this
        // process.
        static const int unshared
            = unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
            ? 0
            : errno;
        if (unshared != 0)
            QSKIP(qPrintable(QString("no mount namespace of its own: %1").arg(qt_error_string(unshared))));
        const QString res = QDir::cleanPath(KxDirHelper::resDir());
        // The new file system covers whatever the folder held, so each row starts empty with 1 MiB
        // of room. Without the right to mount, the test is skipped.
        if (::mount("tmpfs", QFile::encodeName(res).constData(), "tmpfs", 0, "size=1m,mode=0700") != 0)
            QSKIP(qPrintable(QString("tmpfs refused: %1").arg(qt_error_string(errno))));
        // A failed comparison returns early, and the destructor still takes the mount away.
        // Detaching works even while a file on it is open.
        struct Unmount {
            QString folder;
            ~Unmount() { umount2(QFile::encodeName(folder).constData(), MNT_DETACH); }
        } unmount { res };

        coursewares->Clear();
        auto l = ownLesson("满盘");
        if (deckBefore)
            QCOMPARE(coursewares->add(source("小.pptx", "small deck")), 0);
        // This save has to fit, as it gives the state that must outlast the failed one.
        QCOMPARE(model->saveCourse(l.data()), 0);
        const QJsonArray before = specFile(l->id()).value("originalCoursewares").toArray();
        QCOMPARE(before.size(), deckBefore ? 1 : 0);

        // 3 << 20 is 3145728 bytes, three times the room on the small disk. The deck itself lies
        // in the temporary source folder, so only its copy runs out of space.
        QCOMPARE(coursewares->add(source("大.pptx", QByteArray(3 << 20, 'x'))), 0);
        QCOMPARE(model->saveCourse(l.data()), int(KxCourseSaver::CoursewareNotCopied));
        QVERIFY2(model->saveFailure().startsWith("大.pptx: "), qPrintable(model->saveFailure()));
        QVERIFY2(model->saveFailure().contains("磁盘已满"), qPrintable(model->saveFailure()));
        QVERIFY(!model->saveFailure().contains("Unknown"));
        // The new deck must not be named in the file or in the column below: both keep the list of
        // the last save whose copies are all there.
        QCOMPARE(specFile(l->id()).value("originalCoursewares").toArray(), before);
        QCOMPARE(specColumn(account, account, l->id()).value("originalCoursewares").toArray(), before);
        const QString copies = KxDirHelper::originalCoursewaresDir(l->id());
        QStringList expected;
        if (deckBefore)
            expected << "小.pptx";
        // Hidden files are listed too, so a partial copy under a name with a leading dot would
        // also be noticed.
        QCOMPARE(QDir(copies).entryList(QDir::Files | QDir::Hidden), expected);
        coursewares->Clear();
    }
};

QTEST_GUILESS_MAIN(TestKxCourseSaver)
#include "tst_kxcoursesaver.moc"
