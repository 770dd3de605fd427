// Merges ten cloud pages of 1000 lessons (two evaluation items each) into an account database
// that already holds 10,000 lessons, then reloads the lesson list from the table.
// Usage: bench_lessonmerge <application folder with database/qkuser.db>
// The data folder is a temporary one; targets: a page in <= 100 ms, the reload in <= 1 s.
#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "core/kxsystemzone.h"
#include "lessons/kxcoursedbhelper.h"
#include "lessons/kxcoursedetails.h"
#include "lessons/kxcoursemodel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

using velmora::SharedPointer;

namespace {
// Each call draws fresh guids, so a lesson that is sent again arrives with two evaluations whose
// guids were not in the earlier page, even though the lesson guid is the same.
SharedPointer<velmora::SyncEvaluationInfo> evaluation(int creator, int n)
{
    SharedPointer<velmora::SyncEvaluationInfo> e;
    velmora::CreateItem(e.out());
    e->setGuid(QUuid::createUuid());
    e->setAvailable(true);
    e->setCreateAccountId(creator);
    e->setResourceFileGuid(QUuid::createUuid());
    e->setResourceContents(QStringLiteral("{\"courseDetails\":{\"courseName\":\"lesson %1\"}}").arg(n));
    // Odd n gets a record file and even n a null guid, so both cases occur in a page; the two
    // evaluations of one lesson share n and so fall in the same case.
    e->setRecordFileGuid(n % 2 ? QUuid::createUuid() : QUuid());
    e->setRecordName(QStringLiteral("record %1").arg(n));
    e->setCreateTime(QDateTime::currentDateTime());
    e->setUpdateTime(QDateTime::currentDateTime());
    return e;
}

// The lesson guid comes from ids by index, so two pages that cover the same n carry the same
// lesson. first + count must not exceed ids.size().
SharedPointer<velmora::SyncPagedListOfSyncCourseInfo> page(int first, int count, const QVector<QUuid>& ids)
{
    QVector<SharedPointer<velmora::SyncCourseInfo>> items;
    for (int n = first; n < first + count; ++n) {
        SharedPointer<velmora::SyncCourseInfo> c;
        velmora::CreateItem(c.out());
        c->setGuid(ids.at(n));
        c->setAvailable(true);
        c->setName(QStringLiteral("lesson %1").arg(n));
        c->setStartTime(QDateTime::currentDateTime());
        c->setClassName(QStringLiteral("class %1").arg(n % 40));
        c->setType(velmora::CourseTypeNew);
        c->setCreateTime(QDateTime::currentDateTime());
        // Multiples of 3 belong to account 7, the rest to 42, the account that main signs in: n =
        // 3 gives 7, n = 4 gives 42.
        c->setCreateAccountId(n % 3 ? 42 : 7);
        c->setCreateAccountName(QStringLiteral("teacher"));
        c->setLearningStage(velmora::LearningStageSenior);
        c->setSchoolName(QStringLiteral("school"));
        c->setSubjectCode(QStringLiteral("SX"));
        c->setTeacherName(QStringLiteral("teacher %1").arg(n % 100));
        c->setUpdateTime(QDateTime::currentDateTime());
        c->setEvaluationInfoList({ evaluation(42, n), evaluation(7, n) });
        items.append(c);
    }
    SharedPointer<velmora::SyncPagedListOfSyncCourseInfo> p;
    velmora::CreateItem(p.out());
    p->setItems(items);
    return p;
}
} // namespace

int main(int argc, char** argv)
{
    KxSystemZone::readOnce(); // as the program does at start-up
    QTemporaryDir home;
    // Set before anything asks for a data path, since the bench's lessons would otherwise go to
    // the user's own data folder.
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        QTextStream(stderr) << "usage: bench_lessonmerge <application folder>\n";
        return 2;
    }
    KxDirHelper::setApplicationDirForTesting(QString::fromLocal8Bit(argv[1]));
    const int account = 42;
    KxAccountDetails::instance()->setAccountId(account);
    KxCourseDBHelper helper;
    helper.setAccountId(account);
    QTextStream out(stdout);

    // 10,000 lessons already stored, and 10,000 more that the pages bring: half of each page
    // updates stored lessons, half inserts new ones.
    QVector<QUuid> ids;
    for (int i = 0; i < 20000; ++i)
        ids.append(QUuid::createUuid());
    QElapsedTimer timer;
    timer.start();
    for (int first = 0; first < 10000; first += 1000) {
        if (helper.Save(account, page(first, 1000, ids)) != 0) {
            out << "seeding failed\n";
            return 1;
        }
    }
    out << "seeded 10000 lessons in " << timer.elapsed() << " ms\n";

    QVector<qint64> pageMs;
    for (int p = 0; p < 10; ++p) {
        // p = 0 to 4 starts at 5000 to 9000, where every lesson is already stored; p = 5 to 9
        // starts at 10000 to 14000, where every lesson is new.
        const int first = 5000 + p * 1000; // 5000..14999: overlaps the stored half and adds new ones
        // Built before the clock restarts, so that a page's time covers Save alone; the seeding
        // time above includes building its pages.
        const auto next = page(first, 1000, ids);
        timer.restart();
        if (helper.Save(account, next) != 0) {
            out << "merge failed\n";
            return 1;
        }
        pageMs.append(timer.elapsed());
    }
    // Sorting lets the median and the maximum be read by position. With ten values the median is
    // index 5, the upper of the middle two, and the mean drops its fraction.
    std::sort(pageMs.begin(), pageMs.end());
    qint64 total = 0;
    for (qint64 ms : pageMs)
        total += ms;
    out << "merge of a 1000-lesson page: median " << pageMs.at(pageMs.size() / 2) << " ms, max "
        << pageMs.last() << " ms, mean " << total / pageMs.size() << " ms (target <= 100 ms)\n";

    timer.restart();
    // Ids 0 to 14999 have been saved by now, 15,000 distinct lessons; the row count printed next
    // shows how many the model holds.
    helper.GetAll();
    out << "GetAll of " << KxCourseModel::instance()->rowCount() << " lessons: " << timer.elapsed()
        << " ms (target <= 1000 ms)\n";
    KxCourseModel::instance()->Clear();
    return 0;
}
