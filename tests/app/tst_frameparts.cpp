/*
 * Checks small helpers through their public calls: how a failure text is assembled, when the busy
 * indicator signals, how the application information builds its page URLs, and when a version
 * table loads. Slots ending in _data fill a table, and Qt Test runs the slot of the same name once
 * for each row. The busy indicator instance and the application folder override are shared by the
 * whole process, so what one slot leaves in them reaches the slots that run later.
 */
#include "app/kxappinfo.h"
#include "core/kxbusyindicatorstate.h"
#include "core/kxdirhelper.h"
#include "core/kxerrormessageformatter.h"
#include "core/versionresource.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The small shared pieces of the frame: failure texts, the busy state and the application information.
class TestFrameParts : public QObject {
    Q_OBJECT
private slots:
    void format_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("expected");
        // Each part that is present is followed by a full stop, the last one too, so 500 and M
        // give "500.M." inside the brackets.
        QTest::newRow("code, message, no description") << 500 << "M"
                                                       << ""
                                                       << "保存失败(500.M.)";
        // Code -1 means there is no code to print; with both texts empty as well, only the bare
        // brackets remain.
        QTest::newRow("no result arrived") << -1 << ""
                                           << ""
                                           << "保存失败()";
        // Zero is a real code here, so a test for "not zero" in the formatter would break this
        // row.
        QTest::newRow("code zero is written") << 0 << ""
                                              << ""
                                              << "保存失败(0.)";
        // An empty part is dropped together with its full stop, giving "404.D." and not "404..D.".
        QTest::newRow("empty message") << 404 << ""
                                       << "D"
                                       << "保存失败(404.D.)";
        QTest::newRow("everything") << 1 << "M"
                                    << "D"
                                    << "保存失败(1.M.D.)";
        QTest::newRow("own message without result") << -1 << "连接云端失败"
                                                    << ""
                                                    << "保存失败(连接云端失败.)";
    }

    void format()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, description);
        QTEST(KxErrorMessageFormatter::format(QStringLiteral("保存失败"), code, message, description),
            "expected");
    }

    void busyStateEmitsOnlyOnChange()
    {
        KxBusyIndicatorState* busy = KxBusyIndicatorState::instance();
        // This holds only while nothing earlier in the process has set a state on the shared
        // instance.
        QCOMPARE(busy->state(), KxBusyIndicatorState::kNullId);
        QSignalSpy states(busy, &KxBusyIndicatorState::stateChanged);
        QSignalSpy messages(busy, &KxBusyIndicatorState::messageChanged);

        // two failures with the same text in a row
        for (int i = 0; i < 2; ++i) {
            busy->setState(KxBusyIndicatorState::kBusy);
            busy->setState(KxBusyIndicatorState::kBusy);
            busy->setState(KxBusyIndicatorState::kIdle);
            busy->setMessage("失败");
        }
        // Each round signals twice, busy then idle, because the repeated kBusy is silent; two
        // rounds make four. The message signals in the first round only, since the second sets the
        // same text.
        QCOMPARE(states.count(), 4);
        QCOMPARE(states.at(0).at(0).toString(), KxBusyIndicatorState::kBusy);
        QCOMPARE(states.at(1).at(0).toString(), KxBusyIndicatorState::kIdle);
        QCOMPARE(messages.count(), 1);
        QCOMPARE(busy->message(), QString("失败"));
    }

    void appInfoSetters()
    {
        KXAppInfo info;
        QSignalSpy userCenter(&info, &KXAppInfo::userCenterUrlChanged);
        QSignalSpy download(&info, &KXAppInfo::downloadPageUrlChanged);
        info.setUserCenterUrl("http://u:1");
        info.setUserCenterUrl("http://u:1");
        QCOMPARE(userCenter.count(), 1);
        info.setDownloadPageUrl("http://d");
        QCOMPARE(download.count(), 1);
        info.setReportHtmlUrl("http://127.0.0.1:1");
        info.setReportHtmlUrl("http://127.0.0.1:2");
        // With no signal to count, the second value is read back to show that it replaced the
        // first.
        QCOMPARE(info.reportHtmlUrl(), QString("http://127.0.0.1:2"));
        // reportHtmlUrl has no change signal at all
        const QMetaProperty report
            = info.metaObject()->property(info.metaObject()->indexOfProperty("reportHtmlUrl"));
        QVERIFY(!report.hasNotifySignal());
    }

    void pageUrlsOfAFolderWithBlanks()
    {
        QTemporaryDir parent;
        const QString app = parent.path() + "/Program Files/velmora app";
        KxDirHelper::setApplicationDirForTesting(app);
        KXAppInfo info;
        // The override is cleared before any URL is read, so the checks below pass only if the
        // object took the folder while it was constructed. Clearing it ahead of the checks also
        // matters because a failed check leaves the slot at once and would carry the folder into
        // later tests.
        KxDirHelper::setApplicationDirForTesting({});
        QVERIFY(info.boardHtmlUrl().isValid());
        QVERIFY(info.boardHtmlUrl().isLocalFile());
        QVERIFY(
            info.boardHtmlUrl().toString(QUrl::FullyEncoded).contains("velmora%20app/KwalHtmls/index.html"));
        // toLocalFile decodes the URL again, so the blanks must come back as plain blanks.
        QCOMPARE(info.activityActorHtmlUrl().toLocalFile(), app + "/ReportHtmls/activity_actor.html");
        QCOMPARE(info.tsSummaryHtmlUrl().toLocalFile(), app + "/ReportHtmls/ts_summary.html");
    }

    void versionOfTheProgram()
    {
        KXAppInfo info;
        QVERIFY(QRegularExpression(R"(^\d+\.\d+\.\d+\.\d+$)").match(info.version()).hasMatch());
    }

    void versionTable_data()
    {
        // Names the one entry to leave out of an otherwise full table; an empty text leaves out
        // nothing.
        QTest::addColumn<QString>("missing");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QString>("productVersion");
        QTest::newRow("complete") << "" << true << "3.1.4.1";
        QTest::newRow("no LegalCopyright") << "LegalCopyright" << false << "";
        QTest::newRow("no ProductVersion") << "ProductVersion" << false << "";
        QTest::newRow("no translation") << "translation" << false << "";
    }

    void versionTable()
    {
        QFETCH(QString, missing);
        VersionBlock block;
        // The first pair, written as four hex digits each, forms the 040904b0 in the key prefix
        // below. Without translations the strings are still filled in, yet loading must fail.
        if (missing != "translation")
            block.translations = { { 0x0409, 0x04b0 }, { 0x0804, 0x04b0 } };
        const QString prefix = "\\StringFileInfo\\040904b0\\";
        for (const char* name : { "FileDescription", "FileVersion", "InternalName", "CompanyName",
                 "LegalCopyright", "OriginalFilename", "ProductName" }) {
            if (missing != QLatin1String(name))
                block.strings.insert(prefix + name, "x");
        }
        if (missing != "ProductVersion")
            block.strings.insert(prefix + "ProductVersion", "3.1.4.1");
        // the second translation is never read
        block.strings.insert("\\StringFileInfo\\080404b0\\LegalCopyright", "y");

        VersionResource resource("/fixture", block);
        QTEST(resource.Load(), "loads");
        // After a failed load the product version must be empty, even in the rows where the table
        // did contain one.
        QTEST(QString::fromStdWString(resource.productVersion()), "productVersion");
    }
};

QTEST_MAIN(TestFrameParts)
#include "tst_frameparts.moc"
