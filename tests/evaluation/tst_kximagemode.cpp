/*
 * Checks how KxImageMode names saved pictures, chooses the folder for them and asks for a local
 * picture. A null lesson id leads to the temporary folder, a real one to that lesson's record
 * folder. A callback answers in place of the file dialog, so the slots run without a GUI.
 */
#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "evaluation/kxfiledialog.h"
#include "evaluation/kximagemode.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

class TestKxImageMode : public QObject {
    Q_OBJECT
private slots:
    void saveNamesAreNewBracedIds()
    {
        KxImageMode mode(nullptr, QUuid());
        const QString a = mode.getSaveImageName();
        const QString b = mode.getSaveImageName();
        QVERIFY(a != b);
        // 32 hex digits, 4 hyphens and 2 braces make 38 characters; ".jpg" brings them to 42.
        QCOMPARE(a.size(), 42);
        const QRegularExpression form(
            "^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}\\.jpg$");
        QVERIFY2(form.match(a).hasMatch(), qPrintable(a));
        QVERIFY(form.match(b).hasMatch());
    }

    void folderFollowsTheLesson()
    {
        KxAccountDetails::instance()->setAccountId(31);
        const QUuid lesson = QUuid::createUuid();
        KxImageMode home(nullptr, QUuid());
        KxImageMode evaluation(nullptr, lesson);
        const QString temp = home.getSaveImageSourceDir();
        QCOMPARE(temp, KxDirHelper::dataDir() + "/TempImage/");
        QVERIFY(QFileInfo(temp).isDir());
        const QString image = evaluation.getSaveImageSourceDir();
        // recordDir's result must already end in a slash, unlike dataDir's above, since "image/"
        // is appended directly.
        QCOMPARE(image, KxDirHelper::recordDir(lesson) + "image/");
        QVERIFY(QFileInfo(image).isDir());
        // The home page's helper stays on the temporary folder while an evaluation is open.
        QCOMPARE(home.getSaveImageSourceDir(), temp);
    }

    void pictureDialog()
    {
        QString title, folder, filter;
        QString answer = "/home/u/a.png";
        // Captures by reference: the slot reads back what the dialog was asked, and can change the
        // answer between calls.
        KxFileDialog::setAnswerForTesting([&](const QString& t, const QString& d, const QString& f) {
            title = t;
            folder = d;
            filter = f;
            return answer;
        });
        KxImageMode mode(nullptr, QUuid());
        QCOMPARE(mode.getLocalImageSourcePath(), answer);
        QCOMPARE(title, QString("请选择您要插入的图片"));
        QCOMPARE(folder, QString());
        QCOMPARE(filter, QString("Images (*.png *.jpg)"));
        answer.clear();
        QCOMPARE(mode.getLocalImageSourcePath(), QString());
        // The callback refers to this slot's locals, so it must be dropped before they go.
        KxFileDialog::setAnswerForTesting({});
    }
};

QTEST_GUILESS_MAIN(TestKxImageMode)
#include "tst_kximagemode.moc"
