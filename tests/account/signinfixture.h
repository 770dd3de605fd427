/*
 * Runs the sign-in code against an emulator inside the test process and gives the tests helpers to
 * set, clear and read what a sign-in leaves. A test calls start() first and goes on only when it
 * returns true; callerOfLast() reads the emulator, so it is valid only between start() and stop().
 * forget() and saveTeacher() change the single KxAccountDetails instance and its file, so what
 * they leave carries over to the next test. savedFile() and logText() read straight from disk,
 * apart from the objects under test.
 */
#pragma once

// The set-up of the sign-in tests: the embedded emulator with a school of two teachers, both cloud
// libraries pointed at it, and the account details reset to nothing saved.

// The account details file is Qt's binary JSON, which Qt 5.15 keeps only as a deprecated API.
#undef QT_DISABLE_DEPRECATED_BEFORE
// The value stands for Qt 5.14.0 (05, 0E = 14, 00): what was deprecated up to then is hidden, what
// 5.15 deprecated stays declared. It must stand before the first Qt header.
#define QT_DISABLE_DEPRECATED_BEFORE 0x050E00

#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "platform/cirrolink/cirrolink.h"
#include "platform/cloudsim/accounts.h"
#include "platform/cloudsim/accountseed.h"
#include "platform/cloudsim/cloudsim.h"
#include "platform/downloader/downloader.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <memory>

struct SignInFixture {
    static constexpr int kTeacher = 501;
    static constexpr int kColleague = 502;
    static constexpr int kSolo = 503; // alone in an organisation without groups
    static constexpr const char* kPassword = "abc";
    static constexpr const char* kDigest = "900150983cd24fb0d6963f7d28e17f72"; // md5("abc")

    std::unique_ptr<cloudsim::CloudSim> sim;

    bool start()
    {
        sim = std::make_unique<cloudsim::CloudSim>();
        // The order matters: host and port are asked for only once listen() has succeeded. A false
        // return undoes nothing that was already started.
        if (!sim->listen() || !velmora::Init(sim->host(), sim->port(), { sim->certificate() }))
            return false;
        velmora::SetTimeout(10000);
        velmora::SetAppToken("WlBSdW5uZXI=");
        // This Init() reports success as 0, while velmora::Init() above reports it as true.
        if (downloader::Init(KxDirHelper::downloaderDir(), sim->address(), { sim->certificate() }) != 0)
            return false;
        downloader::SetAppToken("WlBSdW5uZXI=");
        const QJsonObject profile { { "sex", 2 }, { "subjectCode", "YW" }, { "learnStage", 2 },
            { "professionalTitles", 6 }, { "seniority", 8 }, { "email", "wang@school.example" } };
        // Accounts refer to organisations and groups by name, so these texts must match the ones
        // declared under "organizations". The teacher and the colleague share both the
        // organisation and the group; only the teacher has a profile and a bound mobile number.
        const QJsonObject school {
            { "organizations",
                QJsonArray { QJsonObject { { "name", "一中" },
                                 { "groups", QJsonArray { QJsonObject { { "name", "语文组" } } } } },
                    QJsonObject { { "name", "三中" } } } },
            { "accounts",
                QJsonArray {
                    QJsonObject { { "name", "teacher" }, { "password", kPassword }, { "id", kTeacher },
                        { "realName", "王芳" }, { "mobile", "13900000001" }, { "mobileBound", true },
                        { "profile", profile },
                        { "organizations",
                            QJsonArray { QJsonObject { { "name", "一中" }, { "position", "语文教师" } } } },
                        { "groups", QJsonArray { "语文组" } } },
                    QJsonObject { { "name", "solo" }, { "password", "solo" }, { "id", kSolo },
                        { "organizations", QJsonArray { QJsonObject { { "name", "三中" } } } } },
                    QJsonObject { { "name", "colleague" }, { "password", "xyz" }, { "id", kColleague },
                        { "realName", "李军" },
                        { "organizations", QJsonArray { QJsonObject { { "name", "一中" } } } },
                        { "groups", QJsonArray { "语文组" } } } } }
        };
        QString error;
        return cloudsim::seedAccounts(*sim, school, &error);
    }
    void stop()
    {
        // Both libraries end before the emulator they are connected to is destroyed.
        downloader::Fini();
        velmora::Fini();
        sim.reset();
    }

    // Nothing saved and nothing in the details.
    static void forget()
    {
        QFile::remove(KxAccountDetails::filePath());
        // Removing the file is not enough: the details live in one instance for the whole process,
        // and both libraries keep their own authorization, so each is reset as well.
        KxAccountDetails::instance()->FromJson(QJsonObject());
        velmora::SetAuthorization(QByteArray());
        downloader::SetAuthorization(QByteArray());
    }
    // Saved details of the teacher as a completed sign-in leaves them.
    static void saveTeacher(bool skipLogin = true, const QString& password = QString::fromLatin1(kPassword))
    {
        KxAccountDetails* details = KxAccountDetails::instance();
        details->setAccount("teacher");
        details->setPassword(password);
        details->setAccountId(kTeacher);
        details->setRealName("王芳");
        details->setSkipLogin(skipLogin);
        details->setRememberAccountDetails(true);
        // QVERIFY returns from this function only. After a failed save the details stay filled and
        // the calling test runs on, with the failure recorded.
        QVERIFY(details->Save());
        // Empties the values in memory, so a test that sees the teacher afterwards has read them
        // from the file.
        details->FromJson(QJsonObject());
    }
    static QJsonObject savedFile()
    {
        // The deprecation warning is off for this one call only. Validate turns damaged data into
        // a null document, whose object() is empty, so a caller then finds no keys.
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        return QJsonDocument::fromBinaryData(
            TestSupport::readFile(KxAccountDetails::filePath()), QJsonDocument::Validate)
            .object();
        QT_WARNING_POP
    }
    // The account whose session the last request of the operation named; 0 when none.
    int callerOfLast(const QString& family, const QString& operation) const
    {
        const auto requests = sim->requests(family, operation);
        // last() must not be called on an empty list. 0 cannot be mistaken for a seeded account,
        // whose ids are 501 to 503.
        return requests.isEmpty() ? 0 : cloudsim::callerOf(requests.last(), *sim);
    }
    // Every log line of this process.
    static QString logText()
    {
        QString text;
        QDir dir(KxDirHelper::dataDir() + "/log/main");
        // Takes the files directly in the folder, not those in subfolders, and joins them without
        // a separator.
        for (const QString& name : dir.entryList(QDir::Files))
            text += QString::fromUtf8(TestSupport::readFile(dir.filePath(name)));
        return text;
    }
};
