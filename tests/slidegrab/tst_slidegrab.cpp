#include "slidegrab/slidegrab.h"
#include "support/testsupport.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <future>
#include <locale.h>

// Runs the real converter on a real deck; every wait is bounded by the converter's time limit.
class TestSlideGrab : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void convertsEverySlideInOrder();
    void twoConversionsAtOnceBothSucceed();
    void keepsAPrivateProfileOfItsOwn();
    void macroSettingsAreSetAgainEveryTime();
    void aProfileHeldElsewhereIsNotShared();
    void theConverterHoldsTheProfileWhileItRuns();
    void failures_data();
    void failures();
    void deckWithoutSlidesGivesNoPicture();
    void reconvertingLeavesOnlyThisDecksPictures();
    void killedCallerLeavesNothingBehind();
    void hiddenSlidesAreSlides_data();
    void hiddenSlidesAreSlides();
    void posixLocaleWithNonAsciiCache_data();
    void posixLocaleWithNonAsciiCache();
    void slowDeckKeepsToTheLimit();
    void hugePresentationPartIsRefusedAtOnce();
    void fullTemporaryFolderSaysTheDiskIsFull();
    void aSecondDeckGoesToTheRunningOffice();
    void anIdleOfficeEnds();
    void killedProgramLeavesNoOffice_data();
    void killedProgramLeavesNoOffice();
    void picturesReplaceLinksAndNeverWriteThroughThem();
    void syncsDoNotGrowWithTheSlides();

private:
    QString deck() const;
    QString warmProfile() const;
    QByteArray profileSettings() const;
    void plantSettings(const QByteArray& items) const;
    QString scratch(const QString& name) const;
    QString writeScript(const QString& name, const QByteArray& body) const;
    void verifyPictures(const QString& folder) const;
    void verifyNoTemporaryLeft() const;
    // The office processes (soffice.bin) among the descendants of `pid`.
    QList<qint64> officesBelow(qint64 pid) const;
    bool isAlive(qint64 pid) const;
    bool profileIsFree() const;
    // Ends the office that this test process keeps, if any: a call with another converter does.
    void endOwnOffice() const;
    // A converter that copies `pdf` where the office would put its PDF.
    QString pdfCopier(const QString& pdf) const;
    // Runs the call in a process of its own, under `wrapper` (a program and its arguments, before
    // the child's); its printed result, or the exit code when it printed none.
    int grabInChild(const QStringList& wrapper, const QString& source, const QString& pictures,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) const;
};

void TestSlideGrab::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("velmora-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_slidegrab"));
    QVERIFY2(QFileInfo(deck()).isFile(), qPrintable(deck()));
}

void TestSlideGrab::init()
{
    QSettings().clear();
    // Bounds every real conversion of this test.
    QSettings().setValue(QStringLiteral("slidegrab/timeoutMs"), 120000);
    QDir(scratch(QString())).removeRecursively();
    QVERIFY(QDir().mkpath(scratch(QString())));
    // Each test starts without a kept profile; the ones that need it warm make it.
    QDir(warmProfile()).removeRecursively();
}

void TestSlideGrab::cleanup()
{
    QDir(scratch(QString())).removeRecursively();
}

QString TestSlideGrab::deck() const
{
    return TestSupport::sourceDir() + QStringLiteral("/tests/slidegrab/data/three-slides.pptx");
}

QString TestSlideGrab::warmProfile() const
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
        + QStringLiteral("/slidegrab/office-profile");
}

QByteArray TestSlideGrab::profileSettings() const
{
    return TestSupport::readFile(warmProfile() + QStringLiteral("/user/registrymodifications.xcu"));
}

// Adds items to the kept profile's settings, as an office run (or someone else) could have.
void TestSlideGrab::plantSettings(const QByteArray& items) const
{
    QByteArray settings = profileSettings();
    QVERIFY(settings.contains("</oor:items>"));
    settings.replace("</oor:items>", items + "</oor:items>");
    QVERIFY(
        TestSupport::writeFile(warmProfile() + QStringLiteral("/user/registrymodifications.xcu"), settings));
}

// The test's own files live under HOME, so that the temporary folder shows only what SlideGrab
// leaves there.
QString TestSlideGrab::scratch(const QString& name) const
{
    return QDir::homePath() + QStringLiteral("/scratch/") + name;
}

QString TestSlideGrab::writeScript(const QString& name, const QByteArray& body) const
{
    const QString path = scratch(name);
    TestSupport::writeFile(path, "#!/bin/sh\n" + body + "\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

void TestSlideGrab::verifyPictures(const QString& folder) const
{
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    QCOMPARE(names, (QStringList { "幻灯片1.JPG", "幻灯片2.JPG", "幻灯片3.JPG" }));
    const QList<QColor> expected { Qt::red, Qt::green, Qt::blue };
    for (int i = 0; i < names.size(); ++i) {
        QImage image;
        QVERIFY2(image.load(QDir(folder).filePath(names.at(i)), "JPG"), qPrintable(names.at(i)));
        QCOMPARE(image.size(), QSize(960, 540));
        const QColor centre = image.pixelColor(480, 270);
        const QColor want = expected.at(i);
        QVERIFY2(qAbs(centre.red() - want.red()) < 40 && qAbs(centre.green() - want.green()) < 40
                && qAbs(centre.blue() - want.blue()) < 40,
            qPrintable(QStringLiteral("%1 has %2").arg(names.at(i), centre.name())));
    }
}

void TestSlideGrab::verifyNoTemporaryLeft() const
{
    const QStringList left
        = QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
}

void TestSlideGrab::convertsEverySlideInOrder()
{
    // Chinese names and a space in both paths; the pictures folder does not exist yet.
    const QString source = scratch(QStringLiteral("课件 资料/三页课件.pptx"));
    QVERIFY(QDir().mkpath(QFileInfo(source).absolutePath()));
    QVERIFY(QFile::copy(deck(), source));
    const QByteArray original = TestSupport::readFile(source);
    const QString pictures = scratch(QStringLiteral("图片 目录/一"));

    QCOMPARE(SlideGrab(source.toUtf8().constData(), pictures.toUtf8().constData()), 0);

    verifyPictures(pictures);
    verifyNoTemporaryLeft();
    // The user's file was never opened by the converter: unchanged, and no lock file beside it.
    QCOMPARE(TestSupport::readFile(source), original);
    QCOMPARE(QDir(QFileInfo(source).absolutePath())
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList { QStringLiteral("三页课件.pptx") });
}

void TestSlideGrab::twoConversionsAtOnceBothSucceed()
{
    const QByteArray source = deck().toUtf8();
    const QByteArray first = scratch(QStringLiteral("a")).toUtf8();
    const QByteArray second = scratch(QStringLiteral("b")).toUtf8();
    auto a = std::async(std::launch::async, [&] { return SlideGrab(source.constData(), first.constData()); });
    auto b
        = std::async(std::launch::async, [&] { return SlideGrab(source.constData(), second.constData()); });
    // Each call is bounded by its converter's time limit.
    QCOMPARE(a.get(), 0);
    QCOMPARE(b.get(), 0);
    verifyPictures(QString::fromUtf8(first));
    verifyPictures(QString::fromUtf8(second));
    verifyNoTemporaryLeft();
}

void TestSlideGrab::keepsAPrivateProfileOfItsOwn()
{
    const QByteArray source = deck().toUtf8();
    const QByteArray pictures = scratch(QStringLiteral("p")).toUtf8();
    QCOMPARE(SlideGrab(source.constData(), pictures.constData()), 0);
    verifyPictures(QString::fromUtf8(pictures));
    verifyNoTemporaryLeft();

    // Kept in the application's cache, for the user alone; the user's own LibreOffice profile is
    // never made or touched.
    QVERIFY(QFileInfo(warmProfile() + QStringLiteral("/user/registrymodifications.xcu")).isFile());
    const QFile::Permissions mode = QFileInfo(warmProfile()).permissions();
    QVERIFY(mode.testFlag(QFile::ReadOwner) && mode.testFlag(QFile::WriteOwner)
        && mode.testFlag(QFile::ExeOwner));
    QCOMPARE(mode
            & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                | QFile::ExeOther),
        QFile::Permissions());
    QVERIFY(!QFileInfo::exists(QDir::homePath() + QStringLiteral("/.config/libreoffice")));
    // What the office stored at its first start stays for the next conversion, which starts warm.
    QVERIFY(profileSettings().contains("ooSetupInstCompleted"));
    const QByteArray again = scratch(QStringLiteral("q")).toUtf8();
    QCOMPARE(SlideGrab(source.constData(), again.constData()), 0);
    verifyPictures(QString::fromUtf8(again));
    QVERIFY(profileSettings().contains("ooSetupInstCompleted"));
    verifyNoTemporaryLeft();
}

void TestSlideGrab::macroSettingsAreSetAgainEveryTime()
{
    const QByteArray source = deck().toUtf8();
    QCOMPARE(SlideGrab(source.constData(), scratch(QStringLiteral("p")).toUtf8().constData()), 0);
    // Lowered by hand, or by anything that ran on the profile: low level, execution allowed, a
    // trusted location and a trusted author.
    plantSettings(
        R"(<item oor:path="/org.openoffice.Office.Common/Security/Scripting">)"
        R"(<prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>0</value></prop></item>)"
        "\n"
        R"(<item oor:path="/org.openoffice.Office.Common/Security/Scripting">)"
        R"(<prop oor:name="DisableMacrosExecution" oor:op="fuse"><value>false</value></prop></item>)"
        "\n"
        R"(<item oor:path="/org.openoffice.Office.Common/Security/Scripting">)"
        R"(<prop oor:name="SecureURL" oor:op="fuse"><value>file:///tmp</value></prop></item>)"
        "\n"
        R"(<item oor:path="/org.openoffice.Office.Common/Security/Scripting/TrustedAuthors">)"
        R"(<node oor:name="a1" oor:op="replace"><prop oor:name="SubjectName" oor:op="fuse">)"
        R"(<value>CN=planted</value></prop></node></item>)"
        "\n"
        R"(<item oor:path="/org.openoffice.Office.Common/Misc">)"
        R"(<prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>)"
        "\n");

    QCOMPARE(SlideGrab(source.constData(), scratch(QStringLiteral("q")).toUtf8().constData()), 0);
    verifyPictures(scratch(QStringLiteral("q")));

    // The office read and wrote back what the conversion set: macros off, nothing trusted.
    const QString settings = QString::fromUtf8(profileSettings());
    QVERIFY2(
        settings.contains(R"(<prop oor:name="DisableMacrosExecution" oor:op="fuse"><value>true</value>)"),
        qPrintable(settings));
    QVERIFY(settings.contains(R"(<prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value>)"));
    QVERIFY(!settings.contains("file:///tmp"));
    QVERIFY(!settings.contains("CN=planted"));
    QVERIFY(!settings.contains("MacroSecurityLevel\" oor:op=\"fuse\"><value>0"));
    QCOMPARE(settings.count("oor:name=\"MacroSecurityLevel\""), 1);
    QCOMPARE(settings.count("oor:name=\"DisableMacrosExecution\""), 1);
    // Other settings stay.
    QVERIFY(settings.contains(R"(<prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value>)"));
}

void TestSlideGrab::aProfileHeldElsewhereIsNotShared()
{
    const QByteArray source = deck().toUtf8();
    // The kept profile is made by an office that ends with its call (one kept running would hold
    // the profile, and the holder below would wait for it).
    QSettings().setValue(QStringLiteral("slidegrab/officeIdleMs"), 0);
    QCOMPARE(SlideGrab(source.constData(), scratch(QStringLiteral("p")).toUtf8().constData()), 0);
    QSettings().remove(QStringLiteral("slidegrab/officeIdleMs"));
    plantSettings(R"(<item oor:path="/org.openoffice.Office.Common/Security/Scripting">)"
                  R"(<prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>1</value></prop></item>)"
                  "\n");
    const QByteArray before = profileSettings();

    // Another process holds the kept profile.
    QProcess holder;
    holder.start(QStringLiteral("flock"),
        { warmProfile() + QStringLiteral(".lock"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("echo held; read line") });
    QVERIFY(holder.waitForStarted(30000));
    while (!holder.canReadLine() && holder.waitForReadyRead(30000)) { }
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));

    const QString pictures = scratch(QStringLiteral("q"));
    QCOMPARE(SlideGrab(source.constData(), pictures.toUtf8().constData()), 0);
    verifyPictures(pictures);
    verifyNoTemporaryLeft();
    // It ran on a fresh profile of its own: the held one is as the holder left it.
    QCOMPARE(profileSettings(), before);

    holder.write("done\n");
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(30000));
    QCOMPARE(holder.exitCode(), 0);
}

void TestSlideGrab::theConverterHoldsTheProfileWhileItRuns()
{
    // The converter inherits the lock: a converter that outlives its caller (killed with kill -9)
    // keeps the profile from the next conversion. It lists its open files and writes no PDF.
    const QString files = scratch(QStringLiteral("files"));
    QSettings().setValue(QStringLiteral("slidegrab/converter"),
        writeScript(QStringLiteral("list.sh"),
            "for fd in /proc/$$/fd/*; do readlink \"$fd\"; done > '" + files.toUtf8() + "'"));
    QCOMPARE(SlideGrab(deck().toUtf8().constData(), scratch(QStringLiteral("p")).toUtf8().constData()),
        SLIDEGRAB_E_CONVERT);
    const QStringList open = QString::fromUtf8(TestSupport::readFile(files)).split(QLatin1Char('\n'));
    QVERIFY2(open.contains(warmProfile() + QStringLiteral(".lock")), qPrintable(open.join(' ')));
    verifyNoTemporaryLeft();
}

void TestSlideGrab::failures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("expected");
    // Whether the kept profile is there afterwards: a converter that did not end by itself with
    // code 0 may have left it half written, so it is removed.
    QTest::addColumn<bool>("profileKept");

    QTest::newRow("corrupt presentation") << "corrupt" << SLIDEGRAB_E_CONVERT << true;
    QTest::newRow("missing presentation") << "missing" << SLIDEGRAB_E_COPY << false;
    QTest::newRow("presentation is a folder") << "folder" << SLIDEGRAB_E_COPY << false;
    QTest::newRow("empty path") << "empty" << SLIDEGRAB_E_INVALIDARG << false;
    QTest::newRow("converter cannot start") << "nostart" << -1 << false;
    QTest::newRow("converter crashes") << "crash" << SLIDEGRAB_E_CONVERT << false;
    QTest::newRow("converter hangs with a child") << "hang" << SLIDEGRAB_E_TIMEOUT << false;
    // Like an office process whose launcher went: it would keep the profile and take over the
    // next conversion on it.
    QTest::newRow("converter exits and leaves a child") << "leftover" << SLIDEGRAB_E_CONVERT << true;
    QTest::newRow("converter fails and leaves a child") << "leftoverfail" << SLIDEGRAB_E_CONVERT << false;
    // The office would make one blank page of it.
    QTest::newRow("empty presentation") << "emptyfile" << SLIDEGRAB_E_CONVERT << false;
    // Found before the office runs (the converter would leave a mark).
    QTest::newRow("pictures folder below a file") << "unwritable" << SLIDEGRAB_E_WRITE << false;
}

void TestSlideGrab::failures()
{
    QFETCH(QString, kind);
    QFETCH(int, expected);
    QFETCH(bool, profileKept);

    QString source = deck();
    QString pictures = scratch(QStringLiteral("pictures"));
    const QString childPidFile = scratch(QStringLiteral("child.pid"));
    QSettings settings;
    if (kind == QLatin1String("corrupt")) {
        source = scratch(QStringLiteral("broken.pptx"));
        QByteArray junk;
        for (int i = 0; i < 4096; ++i)
            junk.append(char((i * 7919) % 251));
        TestSupport::writeFile(source, "PK\x03\x04" + junk);
    } else if (kind == QLatin1String("missing")) {
        source = scratch(QStringLiteral("nowhere.pptx"));
    } else if (kind == QLatin1String("folder")) {
        source = scratch(QStringLiteral("folder.pptx"));
        QVERIFY(QDir().mkpath(source));
    } else if (kind == QLatin1String("empty")) {
        source.clear();
    } else if (kind == QLatin1String("nostart")) {
        settings.setValue(QStringLiteral("slidegrab/converter"), scratch(QStringLiteral("no/such/soffice")));
    } else if (kind == QLatin1String("crash")) {
        settings.setValue(
            QStringLiteral("slidegrab/converter"), writeScript(QStringLiteral("crash.sh"), "kill -SEGV $$"));
    } else if (kind == QLatin1String("hang")) {
        // Like the office launcher: a parent that waits for a child doing the work.
        settings.setValue(QStringLiteral("slidegrab/converter"),
            writeScript(
                QStringLiteral("hang.sh"), "sleep 60 &\necho $! > '" + childPidFile.toUtf8() + "'\nwait"));
        settings.setValue(QStringLiteral("slidegrab/timeoutMs"), 1500);
    } else if (kind == QLatin1String("emptyfile")) {
        source = scratch(QStringLiteral("empty.pptx"));
        TestSupport::writeFile(source, QByteArray());
    } else if (kind == QLatin1String("unwritable")) {
        TestSupport::writeFile(scratch(QStringLiteral("file")), "a file, no folder");
        pictures = scratch(QStringLiteral("file/pictures"));
        settings.setValue(QStringLiteral("slidegrab/converter"),
            writeScript(
                QStringLiteral("mark.sh"), "touch '" + scratch(QStringLiteral("started")).toUtf8() + "'"));
    } else if (kind.startsWith(QLatin1String("leftover"))) {
        const QByteArray code = kind == QLatin1String("leftover") ? "0" : "3";
        settings.setValue(QStringLiteral("slidegrab/converter"),
            writeScript(QStringLiteral("leftover.sh"),
                "sleep 60 &\necho $! > '" + childPidFile.toUtf8() + "'\nexit " + code));
    }
    settings.sync();

    QCOMPARE(SlideGrab(source.toUtf8().constData(), pictures.toUtf8().constData()), expected);

    QVERIFY(QDir(pictures).entryList(QDir::Files).isEmpty());
    verifyNoTemporaryLeft();
    QCOMPARE(QFileInfo::exists(warmProfile()), profileKept);
    QVERIFY(!QFileInfo::exists(scratch(QStringLiteral("started"))));
    if (kind == QLatin1String("hang") || kind.startsWith(QLatin1String("leftover"))) {
        // The whole process group was stopped, not only the launcher.
        const QByteArray pid = TestSupport::readFile(childPidFile).trimmed();
        QVERIFY(!pid.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/") + pid + "/cmdline")
                || TestSupport::readFile(QStringLiteral("/proc/") + pid + "/cmdline").isEmpty(),
            5000);
    }
}

void TestSlideGrab::deckWithoutSlidesGivesNoPicture()
{
    const QString pictures = scratch(QStringLiteral("pictures"));
    QCOMPARE(SlideGrab((TestSupport::sourceDir() + QStringLiteral("/tests/slidegrab/data/no-slides.pptx"))
                           .toUtf8()
                           .constData(),
                 pictures.toUtf8().constData()),
        SLIDEGRAB_E_NOSLIDE);
    QCOMPARE(QDir(pictures).entryList(QDir::Files), QStringList());
    verifyNoTemporaryLeft();
}

void TestSlideGrab::reconvertingLeavesOnlyThisDecksPictures()
{
    // What an eight-slide deck left in the folder, and a file of someone else's.
    const QString pictures = scratch(QStringLiteral("pictures"));
    for (int i = 1; i <= 8; ++i)
        TestSupport::writeFile(pictures + QStringLiteral("/幻灯片%1.JPG").arg(i), "an earlier deck's slide");
    TestSupport::writeFile(pictures + QStringLiteral("/notes.txt"), "kept");

    QCOMPARE(SlideGrab(deck().toUtf8().constData(), pictures.toUtf8().constData()), 0);
    QCOMPARE(QDir(pictures).entryList(QDir::Files, QDir::Name),
        (QStringList { "notes.txt", "幻灯片1.JPG", "幻灯片2.JPG", "幻灯片3.JPG" }));
    QVERIFY(QFile::remove(pictures + QStringLiteral("/notes.txt")));
    verifyPictures(pictures);
}

void TestSlideGrab::killedCallerLeavesNothingBehind()
{
    // A converter that hangs in a child, as the office launcher waits for the office.
    const QString childPidFile = scratch(QStringLiteral("child.pid"));
    QSettings settings;
    settings.setValue(QStringLiteral("slidegrab/converter"),
        writeScript(QStringLiteral("hang.sh"),
            "sleep 120 &\necho $! > '" + childPidFile.toUtf8() + ".new'\nmv '" + childPidFile.toUtf8()
                + ".new' '" + childPidFile.toUtf8() + "'\nwait"));
    settings.sync();

    QProcess caller;
    caller.setProcessChannelMode(QProcess::ForwardedChannels);
    caller.start(QStringLiteral(SLIDEGRAB_GRABCHILD),
        { QCoreApplication::organizationName(), QCoreApplication::applicationName(), deck(),
            scratch(QStringLiteral("pictures")) });
    QVERIFY(caller.waitForStarted(30000));
    const auto stopCaller = qScopeGuard([&] {
        caller.kill();
        caller.waitForFinished(30000);
    });
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(childPidFile), 60000);
    const QByteArray pid = TestSupport::readFile(childPidFile).trimmed();
    QVERIFY(!pid.isEmpty());
    const QStringList left = QDir(QDir::tempPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(left.size(), 1);

    ::kill(pid_t(caller.processId()), SIGKILL);
    QVERIFY(caller.waitForFinished(30000));
    // The converter went with its caller, the child it waited for too.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/") + pid + "/cmdline")
            || TestSupport::readFile(QStringLiteral("/proc/") + pid + "/cmdline").isEmpty(),
        30000);
    // What the killed call could not remove, the next call does; and the kept profile is free for
    // it. This converter writes down its arguments and no PDF.
    QVERIFY(QFileInfo::exists(QDir(QDir::tempPath()).filePath(left.first())));
    const QString arguments = scratch(QStringLiteral("arguments"));
    settings.setValue(QStringLiteral("slidegrab/converter"),
        writeScript(QStringLiteral("args.sh"), "printf '%s\\n' \"$@\" > '" + arguments.toUtf8() + "'"));
    settings.sync();
    QCOMPARE(SlideGrab(deck().toUtf8().constData(), scratch(QStringLiteral("pictures")).toUtf8().constData()),
        SLIDEGRAB_E_CONVERT);
    verifyNoTemporaryLeft();
    const QStringList passed = QString::fromUtf8(TestSupport::readFile(arguments)).split(QLatin1Char('\n'));
    QVERIFY2(passed.contains(QStringLiteral("-env:UserInstallation=")
                 + QString::fromUtf8(QUrl::fromLocalFile(warmProfile()).toEncoded())),
        qPrintable(passed.join(QLatin1Char(' '))));
}

void TestSlideGrab::hiddenSlidesAreSlides_data()
{
    QTest::addColumn<QList<int>>("hidden"); // the slides of the three-slide deck marked hidden
    QTest::newRow("middle slide hidden") << QList<int> { 2 };
    QTest::newRow("all slides hidden") << QList<int> { 1, 2, 3 };
}

void TestSlideGrab::hiddenSlidesAreSlides()
{
    QFETCH(QList<int>, hidden);
    // The deck as a presentation program saves it with slides hidden: show="0" on the slide.
    QStringList numbers;
    for (int slide : hidden)
        numbers << QString::number(slide);
    const QString source = scratch(QStringLiteral("hidden.pptx"));
    QProcess python;
    python.start(QStringLiteral("python3"),
        { QStringLiteral("-c"),
            QStringLiteral("import sys, zipfile\n"
                           "hidden = ['ppt/slides/slide%s.xml' % n for n in sys.argv[3].split(',')]\n"
                           "with zipfile.ZipFile(sys.argv[1]) as src, "
                           "zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as dst:\n"
                           "    for info in src.infolist():\n"
                           "        data = src.read(info.filename)\n"
                           "        if info.filename in hidden:\n"
                           "            assert b'<p:sld ' in data\n"
                           "            data = data.replace(b'<p:sld ', b'<p:sld show=\"0\" ', 1)\n"
                           "        dst.writestr(info, data)\n"),
            deck(), source, numbers.join(QLatin1Char(',')) });
    QVERIFY(python.waitForFinished(60000));
    QCOMPARE(python.exitCode(), 0);

    const QString pictures = scratch(QStringLiteral("pictures"));
    QCOMPARE(SlideGrab(source.toUtf8().constData(), pictures.toUtf8().constData()), 0);
    verifyPictures(pictures);
    verifyNoTemporaryLeft();
}

void TestSlideGrab::posixLocaleWithNonAsciiCache_data()
{
    // What the caller's environment names for the locale; a null value leaves the variable unset.
    QTest::addColumn<QByteArray>("lcAll");
    QTest::addColumn<QByteArray>("lang");
    QTest::newRow("POSIX locale") << QByteArray("C") << QByteArray("C");
    // Named but not installed: the C library falls back to the POSIX locale.
    QByteArray missing;
    for (const QByteArray& name : { QByteArray("zh_CN.UTF-8"), QByteArray("xx_XX.UTF-8") }) {
        const locale_t locale = ::newlocale(LC_CTYPE_MASK, name.constData(), locale_t(nullptr));
        if (locale) {
            ::freelocale(locale);
            continue;
        }
        missing = name;
        break;
    }
    QVERIFY(!missing.isEmpty());
    QTest::newRow("a UTF-8 locale that is not installed") << QByteArray() << missing;
}

void TestSlideGrab::posixLocaleWithNonAsciiCache()
{
    QFETCH(QByteArray, lcAll);
    QFETCH(QByteArray, lang);
    // The kept profile lies below a cache folder with Chinese characters, and the caller runs in
    // the POSIX locale: the office must still take the profile's path.
    const char* const names[] = { "XDG_CACHE_HOME", "LC_ALL", "LC_CTYPE", "LANG" };
    QList<QPair<bool, QByteArray>> saved;
    for (const char* name : names)
        saved.append({ qEnvironmentVariableIsSet(name), qgetenv(name) });
    const auto restore = qScopeGuard([&] {
        for (int i = 0; i < saved.size(); ++i) {
            if (saved.at(i).first)
                qputenv(names[i], saved.at(i).second);
            else
                qunsetenv(names[i]);
        }
    });
    qputenv("XDG_CACHE_HOME", scratch(QStringLiteral("缓存 目录")).toUtf8());
    const auto set = [](const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    set("LC_ALL", lcAll);
    qunsetenv("LC_CTYPE");
    set("LANG", lang);
    QVERIFY(warmProfile().contains(QStringLiteral("缓存")));

    const QString pictures = scratch(QStringLiteral("pictures"));
    QCOMPARE(SlideGrab(deck().toUtf8().constData(), pictures.toUtf8().constData()), 0);
    verifyPictures(pictures);
    QVERIFY(QFileInfo(warmProfile() + QStringLiteral("/user")).isDir());
    verifyNoTemporaryLeft();
}

int TestSlideGrab::grabInChild(const QStringList& wrapper, const QString& source, const QString& pictures,
    const QProcessEnvironment& environment) const
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments = wrapper.mid(1);
    arguments << QStringLiteral(SLIDEGRAB_GRABCHILD) << QCoreApplication::organizationName()
              << QCoreApplication::applicationName() << source << pictures;
    child.start(wrapper.first(), arguments);
    if (!child.waitForFinished(300000)) {
        child.kill();
        child.waitForFinished();
        return -1000;
    }
    bool ok = false;
    const int result = child.readAllStandardOutput().trimmed().split('\n').last().toInt(&ok);
    return ok ? result : child.exitCode();
}

void TestSlideGrab::slowDeckKeepsToTheLimit()
{
    // A deck on a share that answers every read after seconds: strace holds each read of the
    // deck's own file back, and the call must still end within its limit.
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QSKIP("strace is not installed");
    constexpr int timeoutMs = 4000;
    QSettings().setValue(QStringLiteral("slidegrab/timeoutMs"), timeoutMs);
    QSettings().sync();
    const QString slow = scratch(QStringLiteral("slow.pptx"));
    QVERIFY(QFile::copy(deck(), slow));
    QElapsedTimer timer;
    timer.start();
    const int result
        = grabInChild({ QStringLiteral("strace"), QStringLiteral("-qq"), QStringLiteral("-f"),
                          QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-P"), slow,
                          QStringLiteral("-e"), QStringLiteral("trace=read,pread64"), QStringLiteral("-e"),
                          QStringLiteral("inject=read,pread64:delay_enter=6000000") },
            slow, scratch(QStringLiteral("pictures")));
    QCOMPARE(result, SLIDEGRAB_E_TIMEOUT);
    // The limit and the few seconds the header promises, with room for a busy machine; the deck's
    // half a dozen reads alone would take 36 s.
    QVERIFY2(timer.elapsed() < timeoutMs + 20000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(QDir(scratch(QStringLiteral("pictures"))).entryList(QDir::Files).isEmpty());
}

void TestSlideGrab::hugePresentationPartIsRefusedAtOnce()
{
    // A small deck whose presentation part unpacks to 64 MiB: no converter is started for it.
    const QString bomb = scratch(QStringLiteral("bomb.pptx"));
    QProcess python;
    python.start(QStringLiteral("python3"),
        { QStringLiteral("-c"),
            QStringLiteral(
                "import sys, zipfile\n"
                "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                "    z.writestr('[Content_Types].xml', '<Types/>')\n"
                "    z.writestr('ppt/presentation.xml', b'<p:presentation>' + b' ' * (64 << 20))\n"),
            bomb });
    QVERIFY(python.waitForFinished(60000));
    QCOMPARE(python.exitCode(), 0);
    QVERIFY(QFileInfo(bomb).size() < 1 << 20);
    QSettings().setValue(QStringLiteral("slidegrab/converter"),
        writeScript(
            QStringLiteral("mark.sh"), "touch '" + scratch(QStringLiteral("started")).toUtf8() + "'"));
    QSettings().sync();
    QCOMPARE(SlideGrab(bomb.toUtf8().constData(), scratch(QStringLiteral("pictures")).toUtf8().constData()),
        SLIDEGRAB_E_CONVERT);
    QVERIFY(!QFileInfo::exists(scratch(QStringLiteral("started"))));
    verifyNoTemporaryLeft();
}

void TestSlideGrab::fullTemporaryFolderSaysTheDiskIsFull()
{
    // The temporary folder on a tmpfs of 64 KiB, in a mount namespace of the child's own.
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        QSKIP("unshare is not installed");
    const QString temp = scratch(QStringLiteral("smalltemp"));
    QVERIFY(QDir().mkpath(temp));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temp);
    const int result = grabInChild(
        { QStringLiteral("unshare"), QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("mount -t tmpfs -o size=64k tmpfs \"$TMPDIR\" || exit 77\n"
                           "exec \"$@\""),
            QStringLiteral("sh") },
        deck(), scratch(QStringLiteral("pictures")), environment);
    if (result == 77 || result == 1)
        QSKIP("no small file system of the test's own (mounting refused)");
    QCOMPARE(result, SLIDEGRAB_E_DISKFULL);
}

QList<qint64> TestSlideGrab::officesBelow(qint64 pid) const
{
    QMultiHash<qint64, qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 id = entry.toLongLong(&ok);
        if (!ok)
            continue;
        // pid (comm) state ppid ...: the name may hold spaces and parentheses, the last ")" ends it.
        const QByteArray stat = TestSupport::readFile(QStringLiteral("/proc/%1/stat").arg(id));
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children.insert(fields.at(1).toLongLong(), id);
    }
    QList<qint64> offices;
    QList<qint64> pending { pid };
    while (!pending.isEmpty()) {
        const qint64 parent = pending.takeFirst();
        for (const qint64 child : children.values(parent)) {
            pending.append(child);
            if (TestSupport::readFile(QStringLiteral("/proc/%1/cmdline").arg(child)).contains("soffice.bin"))
                offices.append(child);
        }
    }
    return offices;
}

bool TestSlideGrab::isAlive(qint64 pid) const
{
    // A zombie has an empty command line; one that is gone has none at all.
    return !TestSupport::readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).isEmpty();
}

bool TestSlideGrab::profileIsFree() const
{
    QProcess probe;
    probe.start(QStringLiteral("flock"),
        { QStringLiteral("-n"), warmProfile() + QStringLiteral(".lock"), QStringLiteral("true") });
    return probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit
        && probe.exitCode() == 0;
}

void TestSlideGrab::endOwnOffice() const
{
    QSettings settings;
    const QVariant converter = settings.value(QStringLiteral("slidegrab/converter"));
    settings.setValue(QStringLiteral("slidegrab/converter"), scratch(QStringLiteral("no/such/converter")));
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("cannot be started: no such program")));
    QCOMPARE(
        SlideGrab(deck().toUtf8().constData(), scratch(QStringLiteral("none")).toUtf8().constData()), -1);
    if (converter.isValid())
        settings.setValue(QStringLiteral("slidegrab/converter"), converter);
    else
        settings.remove(QStringLiteral("slidegrab/converter"));
    QTRY_VERIFY_WITH_TIMEOUT(officesBelow(QCoreApplication::applicationPid()).isEmpty(), 30000);
}

QString TestSlideGrab::pdfCopier(const QString& pdf) const
{
    return writeScript(QStringLiteral("copier.sh"),
        "while [ $# -gt 1 ]; do [ \"$1\" = --outdir ] && out=$2; shift; done\n"
        "name=$(basename \"$1\"); cp '"
            + pdf.toUtf8() + "' \"$out/${name%.*}.pdf\"");
}

void TestSlideGrab::aSecondDeckGoesToTheRunningOffice()
{
    const QByteArray source = deck().toUtf8();
    QCOMPARE(SlideGrab(source.constData(), scratch(QStringLiteral("a")).toUtf8().constData()), 0);
    const QList<qint64> offices = officesBelow(QCoreApplication::applicationPid());
    QCOMPARE(offices.size(), 1);
    // The office stays between the decks, and holds the kept profile meanwhile.
    QVERIFY(!profileIsFree());
    QVERIFY(TestSupport::readFile(QStringLiteral("/proc/%1/cmdline").arg(offices.first()))
                .contains(QUrl::fromLocalFile(warmProfile()).toEncoded()));

    const QString second = scratch(QStringLiteral("second deck.pptx"));
    QVERIFY(QFile::copy(deck(), second));
    QCOMPARE(SlideGrab(second.toUtf8().constData(), scratch(QStringLiteral("b")).toUtf8().constData()), 0);
    verifyPictures(scratch(QStringLiteral("a")));
    verifyPictures(scratch(QStringLiteral("b")));
    // The same office converted it: no second one was started.
    QCOMPARE(officesBelow(QCoreApplication::applicationPid()), offices);
    verifyNoTemporaryLeft();

    // Another converter needs the profile: the kept office makes room for it.
    QSettings().setValue(
        QStringLiteral("slidegrab/converter"), pdfCopier(scratch(QStringLiteral("none.pdf"))));
    QCOMPARE(SlideGrab(source.constData(), scratch(QStringLiteral("c")).toUtf8().constData()),
        SLIDEGRAB_E_CONVERT);
    QTRY_VERIFY_WITH_TIMEOUT(!isAlive(offices.first()), 30000);
    QVERIFY(profileIsFree());
}

void TestSlideGrab::anIdleOfficeEnds()
{
    QSettings().setValue(QStringLiteral("slidegrab/officeIdleMs"), 1000);
    QCOMPARE(SlideGrab(deck().toUtf8().constData(), scratch(QStringLiteral("a")).toUtf8().constData()), 0);
    verifyPictures(scratch(QStringLiteral("a")));
    // Ended within its idle time and a little, on a busy machine too; the profile is free then.
    QTRY_VERIFY_WITH_TIMEOUT(officesBelow(QCoreApplication::applicationPid()).isEmpty(), 60000);
    // The lock goes once the keeper has reaped the office, a moment after the office went.
    QTRY_VERIFY_WITH_TIMEOUT(profileIsFree(), 30000);
    // An office ended while idle leaves its profile as it was, for the next one to start warm.
    QVERIFY(profileSettings().contains("ooSetupInstCompleted"));
    QCOMPARE(SlideGrab(deck().toUtf8().constData(), scratch(QStringLiteral("b")).toUtf8().constData()), 0);
    verifyPictures(scratch(QStringLiteral("b")));
}

void TestSlideGrab::killedProgramLeavesNoOffice_data()
{
    QTest::addColumn<bool>("midConversion");
    QTest::newRow("killed while its office is idle") << false;
    QTest::newRow("killed while its office converts") << true;
}

void TestSlideGrab::killedProgramLeavesNoOffice()
{
    QFETCH(bool, midConversion);
    // The test process's own office would hold the kept profile.
    endOwnOffice();
    QVERIFY(profileIsFree());
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(SLIDEGRAB_GRABCHILD),
        { QCoreApplication::organizationName(), QCoreApplication::applicationName(), deck(),
            scratch(QStringLiteral("pictures")), QStringLiteral("hold") });
    QVERIFY(program.waitForStarted(30000));
    const auto stop = qScopeGuard([&] {
        program.kill();
        program.waitForFinished(30000);
    });
    QList<qint64> offices;
    if (midConversion) {
        // Its office has started and the call has not returned.
        QTRY_VERIFY_WITH_TIMEOUT(!(offices = officesBelow(program.processId())).isEmpty(), 120000);
        QVERIFY(!program.canReadLine());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(program.canReadLine(), 120000);
        QCOMPARE(program.readLine().trimmed(), QByteArray("0"));
        offices = officesBelow(program.processId());
        QCOMPARE(offices.size(), 1);
        verifyPictures(scratch(QStringLiteral("pictures")));
    }

    ::kill(pid_t(program.processId()), SIGKILL);
    QVERIFY(program.waitForFinished(30000));
    // Its office went with it, and so did the lock on the kept profile.
    for (const qint64 office : offices)
        QTRY_VERIFY_WITH_TIMEOUT(!isAlive(office), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(profileIsFree(), 30000);
    // No office of the profile runs anywhere.
    QProcess pgrep;
    pgrep.start(
        QStringLiteral("pgrep"), { QStringLiteral("-f"), QUrl::fromLocalFile(warmProfile()).toEncoded() });
    QVERIFY(pgrep.waitForFinished(30000));
    QVERIFY2(pgrep.exitCode() == 1, pgrep.readAllStandardOutput().constData());

    // The next program converts on the profile, made afresh when the office was killed in a
    // conversion, and leaves no office behind when it ends by itself.
    QProcess next;
    next.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    next.start(QStringLiteral(SLIDEGRAB_GRABCHILD),
        { QCoreApplication::organizationName(), QCoreApplication::applicationName(), deck(),
            scratch(QStringLiteral("again")) });
    QVERIFY(next.waitForFinished(240000));
    QCOMPARE(next.readAllStandardOutput().trimmed(), QByteArray("0"));
    verifyPictures(scratch(QStringLiteral("again")));
    QVERIFY(profileIsFree());
}

void TestSlideGrab::picturesReplaceLinksAndNeverWriteThroughThem()
{
    // Links planted at the pictures' names: to someone's file, to a name not yet there, to a folder.
    const QString pictures = scratch(QStringLiteral("pictures"));
    QVERIFY(QDir().mkpath(pictures));
    const QString victim = scratch(QStringLiteral("victim.txt"));
    QVERIFY(TestSupport::writeFile(victim, "someone's file"));
    const QString absent = scratch(QStringLiteral("absent.JPG"));
    const QString folder = scratch(QStringLiteral("folder"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::link(victim, pictures + QStringLiteral("/幻灯片1.JPG")));
    QVERIFY(QFile::link(absent, pictures + QStringLiteral("/幻灯片2.JPG")));
    QVERIFY(QFile::link(folder, pictures + QStringLiteral("/幻灯片3.JPG")));

    QCOMPARE(SlideGrab(deck().toUtf8().constData(), pictures.toUtf8().constData()), 0);

    QCOMPARE(TestSupport::readFile(victim), QByteArray("someone's file"));
    QVERIFY(!QFileInfo::exists(absent));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    for (int i = 1; i <= 3; ++i) {
        const QFileInfo picture(pictures + QStringLiteral("/幻灯片%1.JPG").arg(i));
        QVERIFY2(picture.isFile() && !picture.isSymLink(), qPrintable(picture.filePath()));
    }
    verifyPictures(pictures);
    // Nothing of the writing stays beside them.
    QCOMPARE(QDir(pictures).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 3);
}

void TestSlideGrab::syncsDoNotGrowWithTheSlides()
{
    // The pictures are synced once for the deck, not once each: a converter that hands over a PDF of
    // one page and one of twenty, under strace. The same count of syncs for both, one of them
    // for the pictures' folder.
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QSKIP("strace is not installed");
    QMap<int, QByteArray> traces;
    for (const int pages : { 1, 20 }) {
        const QString pdf = scratch(QStringLiteral("deck-%1.pdf").arg(pages));
        {
            QPdfWriter writer(pdf);
            writer.setResolution(96);
            QPainter painter(&writer);
            for (int page = 1; page <= pages; ++page) {
                if (page > 1)
                    writer.newPage();
                painter.fillRect(QRect(0, 0, 300, 200), QColor::fromHsv(page * 15 % 360, 200, 200));
            }
        }
        QSettings().setValue(QStringLiteral("slidegrab/converter"), pdfCopier(pdf));
        QSettings().sync();
        const QString log = scratch(QStringLiteral("strace-%1").arg(pages));
        const QString pictures = scratch(QStringLiteral("pictures-%1").arg(pages));
        QCOMPARE(grabInChild({ QStringLiteral("strace"), QStringLiteral("-qq"), QStringLiteral("-f"),
                                 QStringLiteral("-o"), log, QStringLiteral("-e"),
                                 QStringLiteral("trace=fsync,fdatasync,syncfs,sync,sync_file_range,msync") },
                     deck(), pictures),
            0);
        QCOMPARE(QDir(pictures).entryList(QDir::Files).size(), pages);
        traces.insert(pages, TestSupport::readFile(log));
    }
    const auto count = [](const QByteArray& trace, const QByteArray& call) {
        int n = 0;
        for (const QByteArray& line : trace.split('\n'))
            if (line.contains(" " + call + "(") || line.contains(" <... " + call + " resumed>"))
                n += line.contains(" <... ") ? 0 : 1;
        return n;
    };
    for (const QByteArray& call : { QByteArray("fsync"), QByteArray("fdatasync"), QByteArray("syncfs") })
        QVERIFY2(count(traces.value(1), call) == count(traces.value(20), call),
            (call + ":\n" + traces.value(1) + "\n--\n" + traces.value(20)).constData());
    QCOMPARE(count(traces.value(20), "syncfs"), 1);
}

QTEST_GUILESS_MAIN(TestSlideGrab)
#include "tst_slidegrab.moc"
