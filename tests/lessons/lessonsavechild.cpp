// Saves new lessons one after another until it is killed, as the lesson list does when a user
// saves. Before each save it prints "saving <id>", after it "saved <id>", so that the test knows
// every lesson it may have written and may kill it at any moment of a save.
// Arguments: application folder (with the database template), account id, signed-in account id,
// and the application name whose per-user data folder holds the database.
#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "lessons/kxcoursedbhelper.h"
#include "lessons/kxcoursedetails.h"

#include <QCoreApplication>
#include <QUuid>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 5)
        return 2;
    QCoreApplication::setApplicationName(QString::fromLocal8Bit(argv[4]));
    KxDirHelper::setApplicationDirForTesting(QString::fromLocal8Bit(argv[1]));
    const int account = QByteArray(argv[2]).toInt();
    const int signedIn = QByteArray(argv[3]).toInt();
    KxAccountDetails::instance()->setAccountId(signedIn);
    KxCourseDBHelper helper;
    helper.setAccountId(account);
    for (;;) {
        KxCourseDetails lesson;
        lesson.setId(QUuid::createUuid());
        lesson.setRecordId(QUuid::createUuid());
        lesson.setCourseName(QStringLiteral("分数的意义"));
        lesson.setCreatorId(signedIn);
        const QByteArray id = lesson.id().toString().toLatin1();
        std::printf("saving %s\n", id.constData());
        std::fflush(stdout);
        if (helper.SaveCourse(&lesson) != 0) {
            std::printf("failed %s\n", id.constData());
            return 1;
        }
        std::printf("saved %s\n", id.constData());
        std::fflush(stdout);
    }
}
