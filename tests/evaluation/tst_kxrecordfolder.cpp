// What a record folder's clean-ups may remove: crafted references and a linked board data folder
// never lead a removal outside the board data folder.
#include "evaluation/kxrecordfolder.h"
#include "support/testsupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using TestSupport::readFile;
using TestSupport::writeFile;
using Prepare = std::function<bool(const QString& record, const QString& outside)>;
Q_DECLARE_METATYPE(Prepare)

namespace {
QByteArray recordNaming(const QJsonArray& references)
{
    QJsonArray records;
    for (const QJsonValue& reference : references)
        records.append(QJsonObject { { "mutidatafile", reference } });
    return QJsonDocument(QJsonObject { { "evaluationRecord", QJsonObject { { "records", records } } } })
        .toJson(QJsonDocument::Compact);
}

QJsonObject reference(const QString& path, const QString& name)
{
    return QJsonObject { { "path", path }, { "name", name } };
}
} // namespace

class TestKxRecordFolder : public QObject {
    Q_OBJECT

private slots:
    void removalsStayInTheBoardFolder_data()
    {
        QTest::addColumn<Prepare>("prepare"); // the board data folder and what the running record names
        QTest::addColumn<QStringList>("kept"); // files that must stay, relative to the record's parent
        QTest::newRow("references that leave the board data folder") << Prepare(
            [](const QString& record, const QString&) {
                return writeFile(record + "/mutidata/{a}.json", "named by data.json")
                    && writeFile(record + "/outside.json", "no board")
                    && writeFile(record + "/running.json",
                        recordNaming({ reference("mutidata", "../outside.json"),
                            reference("mutidata/..", "outside.json"), reference("..", "data.json"),
                            reference("mutidata", "..\\outside.json"), reference("mutidata", ".."),
                            reference("mutidata", "{a}.json") }));
            }) << QStringList { "record/mutidata/{a}.json", "record/outside.json", "record/data.json" };
        QTest::newRow("a link where the board data folder goes") << Prepare([](const QString& record,
                                                                                const QString& outside) {
            return writeFile(outside + "/{b}.json", "someone else's") && QDir().mkpath(record)
                && QFile::link(outside, record + "/mutidata")
                && writeFile(record + "/running.json", recordNaming({ reference("mutidata", "{b}.json") }));
        }) << QStringList { "outside/{b}.json", "record/data.json" };
    }

    // A running record that the finished record replaced goes, and so do the board data files
    // named by nothing; neither removal reaches beyond the board data folder.
    void removalsStayInTheBoardFolder()
    {
        QFETCH(Prepare, prepare);
        QFETCH(QStringList, kept);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString record = dir.filePath("record");
        const QByteArray finished = recordNaming({ reference("mutidata", "{a}.json") });
        QVERIFY(writeFile(record + "/data.json", finished));
        QVERIFY(prepare(record, dir.filePath("outside")));
        // The running record says that data.json replaced it.
        QJsonObject running = QJsonDocument::fromJson(readFile(record + "/running.json")).object();
        running.insert(KxRecordFolder::finishingKey(), KxRecordFolder::digest(finished));
        QVERIFY(writeFile(record + "/running.json", QJsonDocument(running).toJson(QJsonDocument::Compact)));

        const KxRecordFolder folder(record + "/");
        QCOMPARE(folder.takeRunning(), QJsonObject());
        QVERIFY(!QFile::exists(record + "/running.json"));
        QSet<QString> named;
        QVERIFY(folder.finishedBoards(&named));
        QCOMPARE(folder.removeBoardsExcept(named), 0);
        for (const QString& path : kept)
            QVERIFY2(QFileInfo(dir.filePath(path)).isFile(), qPrintable(path));
        QCOMPARE(readFile(record + "/data.json"), finished);
    }
};

QTEST_GUILESS_MAIN(TestKxRecordFolder)
#include "tst_kxrecordfolder.moc"
