/*
 * Checks how KxLessonPath::join() builds a path from a base folder, a subfolder and a file name. A
 * plain file name in a subfolder from the allowed list is appended to the base; the other inputs
 * tried give an empty string and one log line that starts with the caller's tag. join_data() holds
 * the cases, and an empty expected path stands for a refusal.
 */
#include "core/logreader.h"
#include "lessons/kxlessonpath.h"

#include <QtTest>

class TestKxLessonPath : public QObject {
    Q_OBJECT
private slots:
    void join_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // toString() puts braces around the id, 38 characters in all. The row for the unbraced id
        // cuts them off with mid(1, 36) and is refused, so the braces are part of the form.
        const QString id = QUuid::createUuid().toString();
        QTest::newRow("board file") << "mutidata"
                                    << "{a}.json"
                                    << "/lesson/record/mutidata/{a}.json";
        QTest::newRow("page picture") << "coursewares/" + id << "幻灯片1.JPG"
                                      << "/lesson/record/coursewares/" + id + "/幻灯片1.JPG";
        QTest::newRow("upper-case id") << "coursewares/" + id.toUpper() << "a.JPG"
                                       << "/lesson/record/coursewares/" + id.toUpper() + "/a.JPG";
        // Only a name that is exactly "." or ".." is refused for its dots; within a longer name
        // they are harmless.
        QTest::newRow("dots inside a name") << "mutidata"
                                            << "..x..json"
                                            << "/lesson/record/mutidata/..x..json";
        QTest::newRow("parent name") << "mutidata"
                                     << ".."
                                     << "";
        QTest::newRow("dot name") << "mutidata"
                                  << "."
                                  << "";
        QTest::newRow("empty name") << "mutidata"
                                    << ""
                                    << "";
        QTest::newRow("climbing name") << "mutidata"
                                       << "../../x.json"
                                       << "";
        QTest::newRow("absolute name") << "mutidata"
                                       << "/etc/passwd"
                                       << "";
        // Refused on every platform, even where a backslash is an ordinary character in a file
        // name.
        QTest::newRow("backslash name") << "mutidata"
                                        << "..\\..\\x"
                                        << "";
        QTest::newRow("drive letter") << "mutidata"
                                      << "C:x.json"
                                      << "";
        // The QChar is added separately because a C string literal would end at the zero. System
        // calls stop there too, so such a path would name the file "a".
        QTest::newRow("nul in name") << "mutidata" << QString("a") + QChar(0) + "b"
                                     << "";
        QTest::newRow("folder not written by us") << "image"
                                                  << "a.json"
                                                  << "";
        QTest::newRow("climbing folder") << "../mutidata"
                                         << "a.json"
                                         << "";
        // The folder is compared as a whole; starting with an allowed name is not enough.
        QTest::newRow("folder with trailing part") << "mutidata/.."
                                                   << "a.json"
                                                   << "";
        QTest::newRow("id folder without id") << "coursewares/x"
                                              << "a.JPG"
                                              << "";
        QTest::newRow("id folder climbing") << "coursewares/.."
                                            << "a.JPG"
                                            << "";
        QTest::newRow("id folder unbraced") << "coursewares/" + id.mid(1, 36) << "a.JPG"
                                            << "";
        // The pattern "coursewares/{id}" does not also permit the folder above the id.
        QTest::newRow("bare id prefix") << "coursewares"
                                        << "a.JPG"
                                        << "";
    }

    void join()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const LogReader::Mark mark;
        // The base has its trailing slash here and lacks it in the liesInside() call below, so
        // both forms are covered.
        const QString joined = KxLessonPath::join(
            "/lesson/record/", folder, name, { "mutidata", "coursewares/{id}" }, "Test::join");
        QCOMPARE(joined, expected);
        const QStringList logged = mark.since();
        if (expected.isEmpty()) {
            // A refusal is logged exactly once, under the tag the caller passed in.
            QCOMPARE(logged.size(), 1);
            QVERIFY(logged.first().startsWith("Test::join, "));
        } else {
            QVERIFY(logged.isEmpty());
            QVERIFY(KxLessonPath::liesInside(joined, "/lesson/record"));
        }
    }

    // An empty subfolder means the base folder itself and needs its own "" in the list. It adds no
    // second slash: "/l/video/" and "a.mp4" give "/l/video/a.mp4".
    void directNameNeedsTheEmptyFolderAllowed()
    {
        QCOMPARE(KxLessonPath::join("/l/video/", "", "a.mp4", { "" }, "T"), QString("/l/video/a.mp4"));
        QCOMPARE(KxLessonPath::join("/l/video/", "", "a.mp4", { "mutidata" }, "T"), QString());
    }
};

QTEST_GUILESS_MAIN(TestKxLessonPath)
#include "tst_kxlessonpath.moc"
