/*
 * Runs the courseware list against real files: a test takes a new list holding just the add tile,
 * adds file addresses, then reads back rows, JSON entries or the copies made in a folder. Files
 * are inserted in front of the tile, so it stays the last row. The file name is what tells rows
 * apart, and it is also the name of the copy and of the JSON entry. One temporary folder serves
 * the whole run, so tests that depend on a folder's contents write into a subfolder of their own.
 * Failed copies are checked through the log as well as the return value.
 */
#include "core/logreader.h"
#include "lessons/kxoriginalcoursewaremodel.h"
#include "support/testsupport.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// The tile's name is included, so one comparison checks the files, their order and the tile's
// place at the end.
QStringList names(const KxOriginalCoursewareModel& model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.at(row)->name();
    return out;
}
} // namespace

// The original courseware list: its add tile, adding and removing files, their copies and their
// entries of the material configuration.
class TestKxOriginalCoursewareModel : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // fromLocalFile escapes characters such as % and # in the address, so names containing them
    // still lead to the file just written.
    QUrl file(const QString& relative, const QByteArray& content = "pptx")
    {
        const QString path = dir.filePath(relative);
        TestSupport::writeFile(path, content);
        return QUrl::fromLocalFile(path);
    }

    // The tile is a row of its own that AppendAddEntry puts in; tests therefore count one row more
    // than the files they added.
    std::unique_ptr<KxOriginalCoursewareModel> newModel()
    {
        auto model = std::make_unique<KxOriginalCoursewareModel>();
        model->AppendAddEntry();
        return model;
    }

private slots:
    void addTile()
    {
        auto model = newModel();
        QCOMPARE(model->count(), 1);
        QCOMPARE(model->rowCount(), 1);
        auto* tile = qobject_cast<KXCoursewareResourseItem*>(model->get(0));
        QVERIFY(tile);
        QCOMPARE(tile->name(), QStringLiteral("增加"));
        // The tile is an item of the same class as the files; its type of 1 and its empty address
        // set it apart.
        QCOMPARE(tile->type(), 1);
        QVERIFY(tile->url().isEmpty());
        QCOMPARE(tile->path(), QStringLiteral("originalCoursewares"));
        // 257 and 258 are Qt::UserRole + 1 and + 2: the first hands out the bare object, the
        // second the shared pointer that keeps it alive. 259 is no role of this model and yields
        // an invalid value.
        QCOMPARE(model->roleNames().value(257), QByteArray("viewModelItem"));
        QCOMPARE(model->roleNames().value(258), QByteArray("viewModelItemPtr"));
        QCOMPARE(model->data(model->index(0), 257).value<QObject*>(), tile);
        QCOMPARE(model->data(model->index(0), 258).value<KxOriginalCoursewareModel::ItemPtr>().data(), tile);
        QVERIFY(!model->data(model->index(0), 259).isValid());
        QVERIFY(!model->get(1));
        QVERIFY(!model->get(-1));
        QCOMPARE(model->ToJson(), QJsonArray());
    }

    // The same file name from another folder, or the same address, is listed once.
    void duplicateNames()
    {
        auto model = newModel();
        // The tester follows the model's signals and fails the test when a change is announced
        // wrongly, for example with a row range that does not match the new count.
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
        const QUrl first = file("a/unit1.pptx");
        // add answers 0 for a file taken and -1 for a name already listed. Argument 1 of
        // rowsInserted is the first new row: 0 here, which moves the tile to row 1.
        QCOMPARE(model->add(first), 0);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 0);
        QCOMPARE(names(*model), QStringList({ "unit1.pptx", "增加" }));
        QCOMPARE(model->add(file("b/unit1.pptx")), -1);
        QCOMPARE(model->add(first), -1);
        model->addCourseware(file("c/unit1.pptx"));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(names(*model), QStringList({ "unit1.pptx", "增加" }));
        // Case matters: another file on a case-sensitive disk.
        QCOMPARE(model->add(file("b/Unit1.pptx")), 0);
        QCOMPARE(names(*model), QStringList({ "unit1.pptx", "Unit1.pptx", "增加" }));
        // The name alone decides, so a path that need not exist still counts as contained.
        QVERIFY(model->Contains(QUrl::fromLocalFile("/elsewhere/unit1.pptx")));
    }

    // addCourseware only adds: nothing is copied anywhere on the way.
    void addCoursewareCopiesNothing()
    {
        auto model = newModel();
        const QUrl url = file("add/unit1.pptx");
        const QStringList before
            = QDir(dir.filePath("add")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        model->addCourseware(url);
        QCOMPARE(names(*model), QStringList({ "unit1.pptx", "增加" }));
        QCOMPARE(QDir(dir.filePath("add")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QVERIFY(!QFileInfo::exists(url.toString() + "/unit1.pptx"));
    }

    void clearKeepsTheAddTile()
    {
        auto model = newModel();
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Rows are now unit1 at 0, unit2 at 1 and the tile at 2. Clear must announce the range 0
        // to 1 in a single signal, and the second Clear, with no file left, must announce nothing.
        model->AddList({ file("unit1.pptx"), file("unit2.pptx") });
        QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
        model->Clear();
        QCOMPARE(names(*model), QStringList({ "增加" }));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.first().at(1).toInt(), 0);
        QCOMPARE(removed.first().at(2).toInt(), 1);
        model->Clear();
        QCOMPARE(removed.count(), 1);
        QCOMPARE(model->count(), 1);
    }

    // Once the add tile is gone, a file becomes the only row; indexes outside are ignored.
    void removeRows()
    {
        auto model = newModel();
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // With one row, 1 is the first index past the end and -1 the last before the start.
        model->remove(1);
        model->remove(-1);
        QCOMPARE(model->count(), 1);
        model->remove(0);
        QCOMPARE(model->count(), 0);
        QCOMPARE(model->add(file("only.pptx")), 0);
        QCOMPARE(names(*model), QStringList({ "only.pptx" }));
        // Clear spares the one remaining row even when it is a file, so once the tile has been
        // removed Clear does not empty the list.
        model->Clear();
        QCOMPARE(names(*model), QStringList({ "only.pptx" }));
    }

    // A row that leaves the list goes only when nothing holds it, and then by the event loop.
    void removedItemsGoLater()
    {
        auto model = newModel();
        model->add(file("held.pptx"));
        // QPointer turns null when its object is destroyed, which lets the test see the deletion
        // without owning the item.
        QPointer<QObject> item = model->get(0);
        const auto held = model->data(model->index(0), 258).value<KxOriginalCoursewareModel::ItemPtr>();
        model->remove(0);
        QVERIFY(item);
        QCOMPARE(held.data(), item.data());
        // The tile has moved up to row 0 after the first removal, and nothing but the list holds
        // it.
        QPointer<QObject> other = model->get(0);
        model->remove(0);
        QVERIFY(other);
        // Deferred deletions wait for an event loop, which does not run inside a test function, so
        // they are delivered by hand. The tile goes; the file's item stays because held still
        // shares it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!other);
        QVERIFY(item);
    }

    void toJsonLeavesTheTileOut()
    {
        auto model = newModel();
        model->AddList({ file("unit1.pptx"), file("unit2.pptx") });
        const QJsonArray expected {
            QJsonObject { { "name", "unit1.pptx" }, { "path", "originalCoursewares" } },
            QJsonObject { { "name", "unit2.pptx" }, { "path", "originalCoursewares" } },
        };
        QCOMPARE(model->ToJson(), expected);
    }

    // Names as the file system has them, whatever the address escapes.
    void fileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("space") << "unit 1.pptx";
        QTest::newRow("percent") << "50%.pptx";
        // The name really contains "%20". The address carries it as "%2520", so decoding once
        // gives the name back, while decoding twice would give "a b.pptx".
        QTest::newRow("percent escape") << "a%20b.pptx";
        // Unescaped, # would begin a fragment and, in the next row, ? a query, and the name would
        // be cut off there.
        QTest::newRow("hash") << "a#b.pptx";
        QTest::newRow("question mark") << "why?.pptx";
        QTest::newRow("non-ASCII") << QStringLiteral("第一课 课件.pptx");
    }
    void fileNames()
    {
        QFETCH(QString, name);
        auto model = newModel();
        // Each file holds its own name as content, so a copy taken from another file would be
        // noticed.
        const QUrl url = file("names/" + name, name.toUtf8());
        QCOMPARE(model->add(url), 0);
        QCOMPARE(model->at(0)->name(), name);
        QCOMPARE(model->ToJson().at(0).toObject().value("name").toString(), name);
        QTemporaryDir target;
        QVERIFY(model->CopyTo(target.path()));
        QCOMPARE(TestSupport::readFile(target.filePath(name)), name.toUtf8());
        // The address as QML hands it over, text form included.
        auto fromText = newModel();
        QCOMPARE(fromText->add(QUrl(url.toString())), 0);
        QCOMPARE(fromText->at(0)->name(), name);
    }

    // A file the user chose is taken only when the lesson's save can copy it: it is there, it can
    // be read, and it is a presentation.
    void addChosen_data()
    {
        QTest::addColumn<QString>("name");
        // 0 means the file was added; the other values say why it was refused.
        QTest::addColumn<int>("answer");
        QTest::newRow("a deck") << "chosen/unit1.pptx" << 0;
        QTest::newRow("an old deck, in capitals") << "chosen/UNIT2.PPT" << 0;
        QTest::newRow("gone") << "chosen/missing.pptx" << int(KxOriginalCoursewareModel::kMissing);
        QTest::newRow("unreadable") << "chosen/locked.pptx" << int(KxOriginalCoursewareModel::kUnreadable);
        QTest::newRow("no presentation")
            << "chosen/notes.docx" << int(KxOriginalCoursewareModel::kNotPresentation);
        // The suffix fits, but a folder is no file that could be copied.
        QTest::newRow("a folder") << "chosen/folder.pptx" << int(KxOriginalCoursewareModel::kNotPresentation);
    }
    void addChosen()
    {
        QFETCH(QString, name);
        QFETCH(int, answer);
        const QString path = dir.filePath(name);
        // The end of the name picks the setup: a folder is made, a missing file is left out, and
        // the others are written.
        if (name.endsWith("folder.pptx")) {
            QVERIFY(QDir().mkpath(path));
        } else if (!name.endsWith("missing.pptx")) {
            file(name);
            if (name.endsWith("locked.pptx")) {
                QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
                // The superuser reads any file: no mode makes one unreadable there.
                QFile probe(path);
                if (probe.open(QIODevice::ReadOnly))
                    QSKIP("every file is readable for this user");
            }
        }
        auto model = newModel();
        QCOMPARE(model->addChosen(QUrl::fromLocalFile(path)), answer);
        // Two rows are the file and the tile; a refusal leaves the tile alone.
        QCOMPARE(model->count(), answer == 0 ? 2 : 1);
        if (answer == 0)
            QCOMPARE(model->addChosen(QUrl::fromLocalFile(path)), -1);
    }

    // What a deck chooser lists of a folder: its folders, then its presentations, by name; no
    // other file and nothing hidden.
    void presentationsInAFolder()
    {
        const QString folder = dir.filePath("listed");
        // "c.ppt.txt" has .ppt inside its name, but only the last suffix counts; ".hidden.pptx"
        // has the right suffix and is left out as hidden.
        for (const char* name : { "b.pptx", "A.PPT", "notes.docx", ".hidden.pptx", "c.ppt.txt" })
            file(QStringLiteral("listed/") + name);
        QVERIFY(QDir().mkpath(folder + "/旧课件"));
        QVERIFY(QDir().mkpath(folder + "/.cache"));
        auto model = newModel();
        QStringList shown;
        for (const QVariant& entry : model->presentationsIn(QUrl::fromLocalFile(folder))) {
            const QVariantMap e = entry.toMap();
            // The "dir " prefix puts kind, name and order into one list to compare.
            shown << (e.value("isFolder").toBool() ? "dir " : "") + e.value("name").toString();
            QCOMPARE(e.value("url").toUrl(), QUrl::fromLocalFile(folder + '/' + e.value("name").toString()));
        }
        QCOMPARE(shown, QStringList({ "dir 旧课件", "A.PPT", "b.pptx" }));
        QCOMPARE(model->presentationsIn(QUrl::fromLocalFile(folder + "/none")), QVariantList());
        QVERIFY(model->startFolder().isLocalFile());
    }

    // A second copy of an edited file replaces the first; a missing source is skipped and reported;
    // the tile copies nothing.
    void copyTo()
    {
        auto model = newModel();
        const QUrl one = file("copy/unit1.pptx", "first");
        // Unlike addChosen, AddList takes an address whose file does not exist, so the gap comes
        // to light in CopyTo.
        model->AddList({ one, QUrl::fromLocalFile(dir.filePath("copy/missing.pptx")) });
        QTemporaryDir target;
        LogReader::Mark mark;
        // One failed file makes the whole answer false, although unit1.pptx was copied.
        QVERIFY(!model->CopyTo(target.path()));
        QCOMPARE(mark.since().size(), 1);
        QVERIFY(mark.since().first().startsWith("KxOriginalCoursewareModel::CopyTo, "));
        QCOMPARE(TestSupport::readFile(target.filePath("unit1.pptx")), QByteArray("first"));
        // QFile::copy refuses an existing target, so renewing a copy takes a deliberate
        // replacement. The missing file fails again in the second run, which is why that answer is
        // not checked.
        TestSupport::writeFile(one.toLocalFile(), "second");
        model->CopyTo(target.path());
        QCOMPARE(TestSupport::readFile(target.filePath("unit1.pptx")), QByteArray("second"));
        // No temporary copy stays beside the file.
        QCOMPARE(QDir(target.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({ "unit1.pptx" }));
    }

    // Several files at once: every copy is whole; one that cannot be made is reported, the others stay.
    void copiesRunTogether()
    {
        auto model = newModel();
        QList<QUrl> urls;
        // Each file has its own length and letter, from 300000 times "a" to 300006 times "g", so a
        // truncated or swapped copy cannot pass.
        for (int i = 0; i < 7; ++i)
            urls << file(QString("many/%1.pptx").arg(i), QByteArray(300000 + i, char('a' + i)));
        // Placed in the middle so that files before and after the failing one must still arrive.
        urls.insert(3, QUrl::fromLocalFile(dir.filePath("many/missing.pptx")));
        model->AddList(urls);
        QTemporaryDir target;
        LogReader::Mark mark;
        QVERIFY(!model->CopyTo(target.path()));
        QCOMPARE(mark.since(),
            QStringList({ "KxOriginalCoursewareModel::CopyTo, 复制原始课件失败: "
                + QUrl::fromLocalFile(dir.filePath("many/missing.pptx")).toString() + " (原文件不存在)" }));
        for (int i = 0; i < 7; ++i)
            QCOMPARE(TestSupport::readFile(target.filePath(QString("%1.pptx").arg(i))),
                QByteArray(300000 + i, char('a' + i)));
        QCOMPARE(
            QDir(target.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 7);
    }

    // An item renamed from QML cannot make a copy land outside the folder.
    void copyRefusesNamesThatLeaveTheFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent") << "../escaped.pptx";
        QTest::newRow("absolute") << "/tmp/escaped.pptx";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("backslash") << "..\\escaped.pptx";
        QTest::newRow("empty") << "";
    }
    void copyRefusesNamesThatLeaveTheFolder()
    {
        QFETCH(QString, name);
        auto model = newModel();
        model->add(file("hostile/source.pptx"));
        // The name is changed after add took it from the address, so only a check made while
        // copying can catch it.
        model->at(0)->setName(name);
        QTemporaryDir parent;
        // The target sits one level down in a folder of its own, so "../escaped.pptx" would land
        // in parent, where the listing below would show it.
        const QString target = parent.filePath("target");
        QDir().mkpath(target);
        QVERIFY(!model->CopyTo(target));
        QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList({ "target" }));
        QVERIFY(!QFile::exists("/tmp/escaped.pptx"));
    }
};

// No window system is needed, yet a QCoreApplication is created, which the deferred deletions
// above rely on.
QTEST_GUILESS_MAIN(TestKxOriginalCoursewareModel)
#include "tst_kxoriginalcoursewaremodel.moc"
