/*
 * Checks a model of text notes in which each row hands out a note object and callers address notes
 * by their id. createTextGuid appends an empty note and returns its id; addTextNote,
 * changeTextPoint and deleteTextNote then look the note up by that id. Adding and deleting also
 * republish the rows, as one removal and one insertion, so that views read them again. The note's
 * own setters are tested separately, because which changes they drop or signal affects the moves
 * made through the model.
 */
#include "core/logreader.h"
#include "evaluation/kxtextmutidatanotesmodel.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QtTest>

namespace {
// Gives null for a row that does not exist. The note belongs to the model, so the pointer must not
// be used after the note is deleted.
KxTextNoteUiItem* itemAt(const KxTextMutidataNotesModel& model, int row)
{
    return qobject_cast<KxTextNoteUiItem*>(
        model.index(row).data(KxTextMutidataNotesModel::TextItemRole).value<QObject*>());
}
} // namespace

class TestKxTextNotes : public QObject {
    Q_OBJECT
private slots:
    void createTextGuidAppendsAnEmptyNote()
    {
        KxTextMutidataNotesModel model(nullptr);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        const QString a = model.createTextGuid();
        const QString b = model.createTextGuid();
        // The id is 32 lowercase hex digits, without the braces and dashes of a usual UUID text.
        QVERIFY2(QRegularExpression("^[0-9a-f]{32}$").match(a).hasMatch(), qPrintable(a));
        QVERIFY(a != b);
        QCOMPARE(inserted.count(), 2);
        QCOMPARE(model.rowCount(), 2);
        KxTextNoteUiItem* item = itemAt(model, 0);
        QVERIFY(item);
        QCOMPARE(item->textGuid(), a);
        QCOMPARE(item->textContent(), QString());
        QCOMPARE(item->textSize(), 0);
        QCOMPARE(model.roleNames().value(257), QByteArray("textItem"));
        // Keeps the QML engine's garbage collector from deleting a note that the model still
        // lists.
        QCOMPARE(QQmlEngine::objectOwnership(item), QQmlEngine::CppOwnership);
        QVERIFY(!model.index(0).data(Qt::DisplayRole).isValid());
        QVERIFY(!model.index(5).data(KxTextMutidataNotesModel::TextItemRole).isValid());
    }

    void positionStepsOfATenthAreDropped_data()
    {
        QTest::addColumn<double>("to");
        QTest::addColumn<bool>("stored");
        // Steps sit well away from 0.1 so that no rounding decides a row.
        QTest::newRow("up by 0.05") << 10.05 << false;
        QTest::newRow("down by 0.05") << 9.95 << false;
        QTest::newRow("same value") << 10.0 << false;
        QTest::newRow("up by 0.2") << 10.2 << true;
        QTest::newRow("down by 0.15") << 9.85 << true;
        QTest::newRow("far") << -3.0 << true;
    }

    void positionStepsOfATenthAreDropped()
    {
        QFETCH(double, to);
        QFETCH(bool, stored);
        KxTextNoteUiItem item(nullptr);
        // The start values are set before the spies exist, so their signals are not counted.
        item.setTextPointX(10.0);
        item.setTextPointY(10.0);
        QSignalSpy x(&item, &KxTextNoteUiItem::textPointXChanged);
        QSignalSpy y(&item, &KxTextNoteUiItem::textPointYChanged);
        item.setTextPointX(to);
        item.setTextPointY(to);
        // A dropped step leaves the old value and sends no signal; both coordinates follow the
        // same rule, and it holds in both directions.
        QCOMPARE(item.textPointX(), stored ? to : 10.0);
        QCOMPARE(item.textPointY(), stored ? to : 10.0);
        QCOMPARE(x.count(), stored ? 1 : 0);
        QCOMPARE(y.count(), stored ? 1 : 0);
    }

    void textSettersEmitOnlyOnChange()
    {
        KxTextNoteUiItem item(nullptr);
        QSignalSpy color(&item, &KxTextNoteUiItem::textColorChanged);
        QSignalSpy size(&item, &KxTextNoteUiItem::textSizeChanged);
        QSignalSpy fixed(&item, &KxTextNoteUiItem::fixedTextPointYChanged);
        item.setTextColor("#ff0000");
        item.setTextColor("#ff0000");
        item.setTextSize(12);
        item.setTextSize(12);
        // The step of 0.05 is stored and signalled here, although textPointX and textPointY would
        // drop it.
        item.setFixedTextPointY(0.05);
        item.setFixedTextPointY(0.05);
        QCOMPARE(color.count(), 1);
        QCOMPARE(size.count(), 1);
        QCOMPARE(fixed.count(), 1);
    }

    void addTextNoteFillsTheNoteAndRepublishes()
    {
        KxTextMutidataNotesModel model(nullptr);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QString guid = model.createTextGuid();
        KxTextNoteUiItem* item = itemAt(model, 0);
        item->setTextPointX(40);
        item->setTextPointY(50);
        QSignalSpy content(item, &KxTextNoteUiItem::textContentChanged);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        // since() returns what was logged after the mark was made, so the mark has to come before
        // the call under test.
        const LogReader::Mark mark;
        model.addTextNote("课堂提问", "#00ff00", 18, guid);
        // The text changes without textContentChanged; a view learns of it through the republished
        // rows. The note object itself stays the same, so item remains valid.
        QCOMPARE(content.count(), 0);
        QCOMPARE(item->textContent(), QString("课堂提问"));
        QCOMPARE(item->textColor(), QString("#00ff00"));
        QCOMPARE(item->textSize(), 18);
        QCOMPARE(item->textPointX(), 40.0);
        QCOMPARE(item->textPointY(), 50.0);
        QCOMPARE(mark.since(), QStringList { "KxTextMutidataNotesModel::addTextNote, 增加文本了" });
        QCOMPARE(removed.count(), 1);
        QCOMPARE(inserted.count(), 1);

        // No note has this id, so none is changed, but the rows are republished all the same.
        model.addTextNote("other", "#000", 1, "0123456789abcdef0123456789abcdef");
        QCOMPARE(item->textContent(), QString("课堂提问"));
        QCOMPARE(removed.count(), 2);
    }

    void changeTextPointSetsTheBaseEvenForATinyMove()
    {
        KxTextMutidataNotesModel model(nullptr);
        const QString guid = model.createTextGuid();
        KxTextNoteUiItem* item = itemAt(model, 0);
        // The base is y plus the last argument, 0.05 + 3 = 3.05, and is stored although the step
        // from 0 to 0.05 is too small for textPointY.
        model.changeTextPoint(guid, 0.05, 0.05, 3);
        QCOMPARE(item->fixedTextPointY(), 3.05);
        QCOMPARE(item->textPointY(), 0.0);

        model.changeTextPoint(guid, 5, 10, 3);
        QCOMPARE(item->textPointX(), 5.0);
        QCOMPARE(item->textPointY(), 10.0);
        QCOMPARE(item->fixedTextPointY(), 13.0);
        // The shift is added to the base and not to the current position: 13 + 2 = 15, where 10 +
        // 2 would give 12.
        model.changeAllTextPoint(2);
        QCOMPARE(item->textPointY(), 15.0);
    }

    void duplicateIdsChangeBothAndDeleteTheLater()
    {
        KxTextMutidataNotesModel model(nullptr);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QString guid = model.createTextGuid();
        model.createTextGuid();
        // Rows 0 and 1 now share one id, and a third note with its own id follows them.
        itemAt(model, 1)->setTextGuid(guid);
        itemAt(model, 1)->setTextPointX(99);
        model.createTextGuid();
        // A QPointer turns null when its object is destroyed, which shows below which of the two
        // notes was deleted.
        QPointer<KxTextNoteUiItem> first = itemAt(model, 0);
        QPointer<KxTextNoteUiItem> later = itemAt(model, 1);

        model.addTextNote("both", "c", 1, guid);
        QCOMPARE(first->textContent(), QString("both"));
        QCOMPARE(later->textContent(), QString("both"));

        const LogReader::Mark mark;
        model.deleteTextNote(guid);
        // The deletion line appears once for each matching note, yet one note goes: three rows
        // become two and the earlier note stays in row 0. The later one is destroyed by the time
        // the call returns, as no event loop runs in between.
        QCOMPARE(mark.since(),
            QStringList({ "KxTextMutidataNotesModel::deleteTextNote, 点击文本删除按钮了",
                "KxTextMutidataNotesModel::deleteTextNote, 删除文本了",
                "KxTextMutidataNotesModel::deleteTextNote, 删除文本了" }));
        QCOMPARE(model.rowCount(), 2);
        QVERIFY(later.isNull());
        QCOMPARE(itemAt(model, 0), first.data());
    }

    void deleteOfAnUnknownIdOnlyRepublishes()
    {
        KxTextMutidataNotesModel model(nullptr);
        model.createTextGuid();
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        const LogReader::Mark mark;
        model.deleteTextNote("nope");
        // The click is logged before any match is known, so an unknown id leaves this line but no
        // deletion line.
        QCOMPARE(
            mark.since(), QStringList { "KxTextMutidataNotesModel::deleteTextNote, 点击文本删除按钮了" });
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(inserted.count(), 1);
    }

    void jsonRoundTripKeepsAllSevenValues()
    {
        KxTextMutidataNotesModel model(nullptr);
        const QString guid = model.createTextGuid();
        model.addTextNote("文本", "#123456", 22, guid);
        // The base becomes 30.25 + 4 = 34.25. It is saved as a value of its own, since the y
        // position alone does not tell the offset.
        model.changeTextPoint(guid, 12.5, 30.25, 4);
        const QJsonValue json = model.ToJson();
        const QJsonObject note = json.toArray().at(0).toObject();
        QCOMPARE(note.keys().size(), 7);
        QCOMPARE(note.value("fixedTextPointY").toDouble(), 34.25);

        KxTextMutidataNotesModel copy(nullptr);
        QAbstractItemModelTester tester(&copy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // This note must be gone after FromJson, which replaces the list instead of adding to it.
        copy.createTextGuid();
        QSignalSpy inserted(&copy, &QAbstractItemModel::rowsInserted);
        copy.FromJson(json);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(copy.ToJson(), json);
        KxTextNoteUiItem* item = itemAt(copy, 0);
        QCOMPARE(item->fixedTextPointY(), 34.25);
        QCOMPARE(item->textPointX(), 12.5);
        QCOMPARE(item->textGuid(), guid);

        // A value that is not an array leaves the present note in place instead of emptying the
        // model.
        copy.FromJson(QJsonValue("not an array"));
        QCOMPARE(copy.rowCount(), 1);
        // An object without keys still becomes a note, with an empty id and size 0.
        copy.FromJson(QJsonArray { QJsonObject {} });
        QCOMPARE(itemAt(copy, 0)->textGuid(), QString());
        QCOMPARE(itemAt(copy, 0)->textSize(), 0);
    }
};

QTEST_GUILESS_MAIN(TestKxTextNotes)
#include "tst_kxtextnotes.moc"
