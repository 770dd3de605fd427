// The lesson list as the home page shows it, and the saving of a lesson.
// Usage: bench_lessonlist <application folder with database/qkuser.db> [work folder]
// The data folder is a temporary one (inside the work folder when given).
//  - 10,000 lessons listed in the sorted and filtered view: the favourite filter switched on and
//    off, a merged page of 1000 lessons placed in the view, a full re-sort (targets <= 50 ms each).
//  - saveCourse of a lesson with three template sets and five coursewares of 20 MB, against a plain
//    copy of the same files with cp (target: at most 1.5 times the copy).
#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "core/kxsystemzone.h"
#include "lessons/kxcoursedetails.h"
#include "lessons/kxcoursemodel.h"
#include "lessons/kxcoursesortfilterproxymodel.h"
#include "lessons/kxoriginalcoursewaremodel.h"
#include "templates/kxactivityindicatorstoremodel.h"
#include "templates/kxevaluationindicatorstoremodel.h"
#include "templates/kxindicatordbhelper.h"
#include "templates/kxindicatorgeneralattribute.h"
#include "templates/kxseatstablestoremodel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {
using LessonPtr = KxCourseModel::LessonPtr;

QList<LessonPtr> lessons(int first, int count, int account)
{
    const QDateTime base(QDate(2025, 9, 1), QTime(8, 0));
    QList<LessonPtr> out;
    for (int n = first; n < first + count; ++n) {
        LessonPtr l(new KxCourseDetails);
        l->setId(QUuid::createUuid());
        l->setCourseName(QStringLiteral("lesson %1").arg(n));
        // Many lessons share a minute, as lessons made from one timetable do.
        l->setCreateDateTime(base.addSecs(60 * QRandomGenerator::global()->bounded(20000)));
        l->setIsFavorite(n % 3 == 0);
        l->setCreatorId(account);
        out.append(l);
    }
    return out;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double ms(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// A template document of about 60 KB, as large evaluation indicator sets are.
QJsonDocument bigTemplate(const QString& what)
{
    QJsonArray items;
    for (int i = 0; i < 400; ++i)
        items.append(QJsonObject { { "name", QStringLiteral("%1 %2").arg(what).arg(i) },
            { "remark", QString(100, QLatin1Char('x')) }, { "score", i % 10 } });
    return QJsonDocument(items);
}

bool putTemplate(int account, int type, const QUuid& id, const QString& name)
{
    KxIndicatorDBHelper helper;
    helper.setAccountId(account);
    KxIndicatorGeneralAttribute attribute;
    attribute.setId(id);
    attribute.setName(name);
    return helper.Save(type, &attribute, bigTemplate(name)) == 0;
}
} // namespace

int main(int argc, char** argv)
{
    KxSystemZone::readOnce(); // as the program does at start-up
    QTextStream out(stdout);
    if (argc < 2) {
        QTextStream(stderr) << "usage: bench_lessonlist <application folder> [work folder]\n";
        return 2;
    }
    std::unique_ptr<QTemporaryDir> home = argc > 2
        ? std::make_unique<QTemporaryDir>(
            QString::fromLocal8Bit(argv[2]) + QStringLiteral("/bench_lessonlist-XXXXXX"))
        : std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", home->path().toUtf8());
    QCoreApplication app(argc, argv);
    KxDirHelper::setApplicationDirForTesting(QString::fromLocal8Bit(argv[1]));
    const int account = 42;
    KxAccountDetails::instance()->setAccountId(account);
    KxCourseModel* model = KxCourseModel::instance();

    // ---- The view over 10,000 lessons ----
    KxCourseSortFilterProxyModel view;
    view.setSourceModel(model);
    view.setSortRole(257);
    view.sort(0, Qt::AscendingOrder);
    QVector<double> on;
    QVector<double> off;
    QVector<double> placed;
    QVector<double> resorted;
    QElapsedTimer timer;
    for (int round = 0; round < 5; ++round) {
        model->Clear();
        model->append(lessons(0, 10000, account));
        timer.start();
        view.setFilterFavorite();
        on.append(ms(timer));
        const int favourites = view.rowCount();
        timer.start();
        view.setFilterFavorite();
        off.append(ms(timer));
        if (favourites == 0 || view.rowCount() != 10000) {
            out << "the filter shows " << favourites << " and " << view.rowCount() << " rows\n";
            return 1;
        }
        const QList<LessonPtr> page = lessons(10000, 1000, account);
        timer.start();
        model->append(page);
        placed.append(ms(timer));
        timer.start();
        view.invalidate();
        // The view sorts again when it is next read.
        const int shown = view.rowCount();
        view.index(0, 0).data(257);
        resorted.append(ms(timer));
        if (shown != 11000)
            return 1;
        if (view.rowCount() != 11000)
            return 1;
    }
    out << "10000 lessons listed; medians of 5 rounds (target <= 50 ms each):\n"
        << "  favourite filter on:           " << median(on) << " ms\n"
        << "  favourite filter off:          " << median(off) << " ms\n"
        << "  merged page of 1000 placed:    " << median(placed) << " ms\n"
        << "  full re-sort of 11000 lessons: " << median(resorted) << " ms\n";
    model->Clear();

    // ---- saveCourse against a plain copy ----
    const QString sources = home->path() + QStringLiteral("/sources");
    QDir().mkpath(sources);
    QStringList files;
    for (int i = 0; i < 5; ++i) {
        const QString path = sources + QStringLiteral("/unit %1.pptx").arg(i + 1);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (int mb = 0; mb < 20; ++mb) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
            file.write(chunk);
        }
        files << path;
    }
    const QUuid activity = QUuid::createUuid();
    const QUuid evaluation = QUuid::createUuid();
    const QUuid seats = QUuid::createUuid();
    if (!putTemplate(account, 3, activity, "activity") || !putTemplate(account, 1, evaluation, "evaluation")
        || !putTemplate(account, 2, seats, "seats")) {
        out << "templates not stored\n";
        return 1;
    }
    KxActivityIndicatorStoreModel::instance()->ShiftTo(activity);
    KxEvaluationIndicatorStoreModel::instance()->ShiftTo(evaluation);
    KxSeatsTableStoreModel::instance()->ShiftTo(seats);
    QList<QUrl> urls;
    for (const QString& file : files)
        urls << QUrl::fromLocalFile(file);

    QVector<double> saves;
    QVector<double> copies;
    QVector<double> listCopies;
    const QString target = home->path() + QStringLiteral("/copy");
    // Each measured step writes 100 MB that the one before it no longer holds; the steps take turns
    // going first, so that neither always meets the other's writeback.
    const auto copyWithCp = [&] {
        QDir().mkpath(target);
        timer.start();
        QProcess cp;
        cp.start(QStringLiteral("cp"), QStringList(files) << target);
        const bool ok = cp.waitForFinished(-1) && cp.exitCode() == 0;
        copies.append(ms(timer));
        QDir(target).removeRecursively();
        return ok;
    };
    const auto copyWithList = [&] {
        QDir().mkpath(target);
        KxOriginalCoursewareModel list;
        list.AddList(urls);
        timer.start();
        const bool ok = list.CopyTo(target);
        listCopies.append(ms(timer));
        QDir(target).removeRecursively();
        return ok;
    };
    const auto save = [&](int round) {
        // A new lesson empties the courseware list: the files are chosen for it, as the user does.
        KxCourseDetails* lesson = model->createCourse();
        lesson->setCourseName(QStringLiteral("benchmark %1").arg(round));
        model->getOriginalCoursewareModel()->AddList(urls);
        timer.start();
        const int saved = model->saveCourse(lesson);
        saves.append(ms(timer));
        const bool ok
            = saved == 0 && QFile::exists(KxDirHelper::originalCoursewaresDir(lesson->id()) + "unit 5.pptx");
        QDir(KxDirHelper::courseDir(lesson->id())).removeRecursively();
        return ok;
    };
    for (int round = 0; round < 7; ++round) {
        const bool ok = round % 2 ? copyWithCp() && save(round) && copyWithList()
                                  : save(round) && copyWithList() && copyWithCp();
        if (!ok) {
            out << "a copy or the save failed\n";
            return 1;
        }
    }
    const double saveMs = median(saves);
    const double copy = median(copies);
    out << "saveCourse with three templates and 5 x 20 MB of courseware: median " << saveMs
        << " ms; cp of the "
        << "same files: median " << copy << " ms; ratio " << saveMs / copy << " (target <= 1.5)\n"
        << "  of which the courseware list's copy alone: median " << median(listCopies) << " ms\n";
    return 0;
}
