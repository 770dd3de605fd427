/*
 * Runs one emulator inside the test process and calls it both through the client library and with
 * plain HTTPS requests, checking the answer codes, the stored data and the printed output. Setup
 * seeds two colleagues, signs both in and stores the authorization of each, which the later cases
 * pass to every call as the caller's identity. The cases share that emulator and its store and run
 * in declaration order, so what one leaves behind, such as a bound number or an ended session, is
 * what the next one finds. A case that ends a stored session therefore puts a live one in its
 * place. Two cases use an emulator of their own, because they need a store without accounts.
 */
#include "platform/cirrolink/account.h"
#include "platform/cirrolink/cirrolink.h"
#include "platform/cloudsim/accountanswers.h"
#include "platform/cloudsim/accounts.h"
#include "platform/cloudsim/accountseed.h"
#include "platform/cloudsim/cloudsim.h"
#include "platform/cloudsim/templateanswers.h"
#include "platform/cloudtrust/cloudtrust.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSqlQuery>
#include <QtTest>

// The emulator as a cloud with accounts: sign-in and sessions, the account families, and the rule
// that every family refuses a caller without a session (401) and a caller that names another
// account's data (403).
namespace {

// The ids given to the accounts in the seed, so that rows and expected values can be written down
// before anybody has signed in. Requests carry them as JSON numbers: the sharing case sends "101"
// as a string and expects 400.
const int kA = 101;
const int kB = 102;
// The lessons that setup adds, each by its own account. Rows that pair one account's id with the
// other's lesson rely on this ownership.
const QUuid kLessonA = QUuid::fromString(QStringLiteral("{0a0a0a0a-0000-4000-8000-000000000101}"));
const QUuid kLessonB = QUuid::fromString(QStringLiteral("{0b0b0b0b-0000-4000-8000-000000000102}"));
const QUuid kOrganization = QUuid::fromString(QStringLiteral("{0c0c0c0c-0000-4000-8000-000000000001}"));
// Organisation and group get fixed guids in the seed because LoadMemberList and UpdateForClient
// name them by guid, while the seed's accounts refer to them by name.
const QUuid kGroup = QUuid::fromString(QStringLiteral("{0d0d0d0d-0000-4000-8000-000000000002}"));
// Stands in a row for the id of B's uploaded file. The test function swaps it for the real id, in
// braces, just before the first call.
const QString kFileMarker = QStringLiteral("@file of B");

// B's template of the family for one operation (a template per operation, so that one row's
// change does not decide another's answer).
QUuid templateOfB(const QString& family, const QString& operation)
{
    // A version 5 UUID is computed from its inputs alone, so setup and the rows reach the same
    // guid without sharing a table. Both must pass the same strings: the key stays "SetDefault"
    // even for the family whose operation is spelled "SetDefaulte".
    return QUuid::createUuidV5(kLessonB, family + operation);
}

QString md5(const QString& text)
{
    // Lower-case hex, which is the form a sign-in must send; the same digest in upper case is
    // refused like a wrong password.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// A beginTime earlier than any change made here, so that a page asked for from this moment on
// leaves out nothing because of its age.
QJsonValue epoch()
{
    return velmora::json::toJson(QDateTime::fromMSecsSinceEpoch(0));
}

} // namespace

// One object serves all cases, so its members carry state from case to case. Moving a case, or
// adding one that ends a session, means checking what the cases after it expect.
class TestCloudSimAccounts : public QObject {
    Q_OBJECT

    std::unique_ptr<cloudsim::CloudSim> m_sim;
    // Ready-made values of the Authorization header, not bare tokens. m_a is replaced by the cases
    // that end A's session; m_b stays the one from setup, so no case may end it while later ones
    // still call as B.
    QByteArray m_a;
    QByteArray m_b;
    // Id of the archive B uploads in setup, without braces, as the download path takes it.
    // Registering a file with a lesson needs the braces added.
    QString m_fileOfB;

    // One web-API call with that authorisation; the answer object, or {"none": true} when no
    // result arrived.
    QJsonObject call(const QString& family, const QString& operation, const QJsonObject& inputs,
        const QByteArray& authorization)
    {
        // The client keeps one authorization for all its calls. Setting it here each time, even to
        // an empty value, stops a call from running with the identity of the call before it.
        velmora::SetAuthorization(authorization);
        bool done = false;
        // Preset to the "no result" answer, so that a callback with a null pointer, which leaves
        // it untouched, still returns something the caller can recognise.
        QJsonObject answer { { "none", true } };
        velmora::detail::post(family.toLatin1().constData(), operation.toLatin1().constData(), {}, inputs,
            [&](const QJsonObject* a) {
                done = true;
                if (a)
                    answer = *a;
            });
        // Waits up to 20 seconds while events go on being handled. The extra "hung" mark shows in
        // a printed answer that the callback never ran, as against one that ran without a result;
        // code() gives -1 for both.
        if (!QTest::qWaitFor([&] { return done; }, 20000))
            return { { "none", true }, { "hung", true } };
        return answer;
    }
    static int code(const QJsonObject& answer)
    {
        // Folds an answer into one number for comparison: 0 for success, otherwise the answer's
        // own code, and -1 when there is none. For example { success: false, code: 403 } gives 403
        // and { none: true } gives -1.
        return answer.value("success").toBool() ? 0 : answer.value("code").toInt(-1);
    }

    // The HTTP status of a file request with that authorisation, and the uploaded file id.
    int fileRequest(
        bool upload, const QString& id, const QByteArray& authorization, QString* fileId = nullptr)
    {
        // File transfers are no web-API calls, so they go around the client library, and the test
        // sees the plain HTTP status instead of a code in a JSON answer. A manager per request
        // also means that no connection is reused between callers.
        QNetworkAccessManager network;
        // Without this a proxy configured on the machine could take the request instead of the
        // emulator.
        network.setProxy(QNetworkProxy::NoProxy);
        QNetworkRequest request(
            QUrl(m_sim->address() + (upload ? "/files?name=a.zip&category=1" : "/files/" + id)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
        // Hands the emulator's own certificate to the TLS setup, since no public authority vouches
        // for it.
        request.setSslConfiguration(cloudtrust::configuration({ m_sim->certificate() }));
        request.setRawHeader("X-Velmora-AppToken", "WlBSdW5uZXI=");
        // A caller without a session sends no header at all, which is a different case from
        // sending an empty or a forged one.
        if (!authorization.isEmpty())
            request.setRawHeader("Authorization", authorization);
        QNetworkReply* reply = upload ? network.post(request, QByteArray("zip bytes")) : network.get(request);
        // The spy is connected before any event is handled, so a fast reply cannot finish unseen.
        // A timeout returns -1, which equals no HTTP status and so fails each comparison.
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (!finished.wait(20000))
            return -1;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Read only when asked for. A refused upload has no data.fileId, and the id then comes
        // back empty instead of keeping its earlier value.
        if (fileId)
            *fileId = QJsonDocument::fromJson(reply->readAll())
                          .object()
                          .value("data")
                          .toObject()
                          .value("fileId")
                          .toString();
        reply->deleteLater();
        return status;
    }

    // Signs in as the client does, with no authorization and with the digest in place of the
    // password. The whole answer is returned so that refusals can be examined too; pass it to
    // tokenAuthorization() for the header value.
    QJsonObject login(const QString& name, const QString& digest)
    {
        return call("account", "Login",
            { { "account", name }, { "password", digest }, { "item", QJsonObject() } }, {});
    }
    // A sign-in from another machine: another program than this test's client.
    QJsonObject loginElsewhere(const QString& name, const QString& digest)
    {
        // Built by hand because the client library puts its own X-Velmora-Client on a sign-in.
        // Sessions are kept apart by that header, so only a request with another value can open
        // one that the client's sign-ins and sign-outs leave alone.
        QNetworkAccessManager network;
        network.setProxy(QNetworkProxy::NoProxy);
        QNetworkRequest request(QUrl(m_sim->address() + "/api/account/Login"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setSslConfiguration(cloudtrust::configuration({ m_sim->certificate() }));
        request.setRawHeader("X-Velmora-AppToken", "WlBSdW5uZXI=");
        request.setRawHeader("X-Velmora-Client", "another-machine");
        QNetworkReply* reply = network.post(
            request, QJsonDocument(QJsonObject { { "account", name }, { "password", digest } }).toJson());
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // A timeout gives an empty object, which code() turns into -1 and which holds no token.
        if (!finished.wait(20000))
            return {};
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return answer;
    }
    QByteArray tokenAuthorization(const QJsonObject& answer)
    {
        // Expects the answer of a successful sign-in. A refused one has null data, so the token
        // read here would be empty and the next call with it would fail far from the cause.
        return cloudsim::authorizationFor(
            answer.value("data").toObject().value("token").toString().toLatin1());
    }

private slots:
    void initTestCase()
    {
        m_sim = std::make_unique<cloudsim::CloudSim>();
        // Listening comes first, since the client is then given the host, port and certificate of
        // the running emulator.
        QVERIFY(m_sim->listen());
        QVERIFY(velmora::Init(m_sim->host(), m_sim->port(), { m_sim->certificate() }));
        velmora::SetAppToken("WlBSdW5uZXI=");
        QString error;
        // A and B share one organisation and one group, which makes them colleagues for the
        // sharing and search cases. Only B starts with a bound mobile number. Accounts point to
        // their units by name, so those names must also appear in the organisation list of the
        // same seed.
        const QJsonObject seed {
            { "organizations",
                QJsonArray { QJsonObject { { "name", "一中" }, { "guid", kOrganization.toString() },
                    { "groups",
                        QJsonArray {
                            QJsonObject { { "name", "语文组" }, { "guid", kGroup.toString() } } } } } } },
            { "accounts",
                QJsonArray {
                    QJsonObject { { "name", "a" }, { "password", "pa" }, { "id", kA }, { "realName", "甲" },
                        { "organizations", QJsonArray { QJsonObject { { "name", "一中" } } } },
                        { "groups", QJsonArray { "语文组" } } },
                    QJsonObject { { "name", "b" }, { "password", "pb" }, { "id", kB }, { "realName", "乙" },
                        { "mobile", "13900000002" }, { "mobileBound", true },
                        { "organizations", QJsonArray { QJsonObject { { "name", "一中" } } } },
                        { "groups", QJsonArray { "语文组" } } } } }
        };
        QVERIFY2(cloudsim::seedAccounts(*m_sim, seed, &error), qPrintable(error));
        // The seed holds the clear passwords while a sign-in sends their digest. Both accounts
        // must exist by now, and everything below is added in their names.
        m_a = tokenAuthorization(login("a", md5("pa")));
        m_b = tokenAuthorization(login("b", md5("pb")));
        QVERIFY(m_a != m_b);
        // Three families times three operations make nine templates of B, written straight into
        // the store. Since each operation has its own, the Delete row cannot take away what the
        // Update or SetDefault row still needs.
        for (const char* family : { "activityindicator", "evaluateindicator", "seattable" }) {
            for (const char* operation : { "Update", "Delete", "SetDefault" })
                cloudsim::putTemplate(*m_sim, family, kB, templateOfB(family, operation), "B的模板", "[]");
        }
        for (const auto& [lesson, account, authorization] :
            { std::make_tuple(kLessonA, kA, m_a), std::make_tuple(kLessonB, kB, m_b) })
            QCOMPARE(code(call("course", "Add",
                         { { "item",
                             QJsonObject { { "guid", lesson.toString() }, { "accountId", account },
                                 { "name", "课" + QString::number(account) } } } },
                         authorization)),
                0);
        // Goes in with B's session, which makes B the uploader and so the owner that later file
        // checks depend on.
        QCOMPARE(fileRequest(true, {}, m_b, &m_fileOfB), 200);
        QVERIFY(!m_fileOfB.isEmpty());
    }
    void cleanupTestCase()
    {
        // The client is shut down while the emulator still exists, so that nothing of it is left
        // talking to a server already destroyed.
        velmora::Fini();
        m_sim.reset();
    }
    // Each case asks for its codes afresh: the codes an account and a number may have within ten
    // minutes are the business of their own test.
    void init() { QVERIFY(QSqlQuery(m_sim->database()).exec("DELETE FROM cloudsim_codesends")); }

    void everyFamilyChecksTheCaller_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QJsonObject>("inputs");
        QTest::addColumn<bool>("namesB"); // the call names B's data: A is refused with 403, B is not refused

        const QJsonObject ownB { { "accountId", kB } };
        // Takes the object by value, so the shared base such as ownB stays unchanged and calls can
        // be nested: the inner one adds "number", the outer one "type".
        const auto with = [](QJsonObject o, const QString& key, const QJsonValue& value) {
            o.insert(key, value);
            return o;
        };
        QTest::newRow("account/GetDetailedInfo") << "account"
                                                 << "GetDetailedInfo" << ownB << true;
        // The query names the organisation and group that A belongs to as well. A's 403 therefore
        // comes from the accountId alone, not from asking about foreign units.
        QTest::newRow("account/LoadMemberList")
            << "account"
            << "LoadMemberList"
            << with(ownB, "query",
                   QJsonObject { { "organizeList", QJsonArray { kOrganization.toString() } },
                       { "groupList", QJsonArray { kGroup.toString() } } })
            << true;
        QTest::newRow("account/GetSeccode")
            << "account"
            << "GetSeccode" << with(with(ownB, "number", "13900000002"), "type", 3) << true;
        // The code was never sent, so B is refused as well, but for the code and not for the
        // caller. The test accepts that, as it rules out only 401, 403 and a missing code.
        QTest::newRow("account/BindMobile")
            << "account"
            << "BindMobile" << with(with(ownB, "number", "13900000009"), "code", "000000") << true;
        QTest::newRow("account/UnBindMobileByClient")
            << "account"
            << "UnBindMobileByClient" << with(ownB, "code", "000000") << true;
        // The old password has to be the right one, since a wrong one is also answered with 403
        // and would look like a refused caller. Using the same text as the new password leaves B's
        // sign-in as it was.
        QTest::newRow("account/ChangePassword")
            << "account"
            << "ChangePassword" << with(with(ownB, "oldPassword", "pb"), "newPassword", "pb") << true;
        QTest::newRow("account/UpdateForClient")
            << "account"
            << "UpdateForClient" << with(ownB, "item", QJsonObject { { "about", "乙的简介" } }) << true;
        QTest::newRow("organize/LoadSharedUsersByAccoundId") << "organize"
                                                             << "LoadSharedUsersByAccoundId" << ownB << true;
        // Here the account is named inside the item and not at the top level, so the check has to
        // look there too.
        QTest::newRow("feedback/Add")
            << "feedback"
            << "Add"
            << QJsonObject { { "item", QJsonObject { { "accountId", kB }, { "contents", "好用" } } } }
            << true;
        for (const QString family : { "activityindicator", "evaluateindicator", "seattable" }) {
            // The operation's name differs by family: "SetDefaulte" for seattable, "SetDefault"
            // for the two others. A wrong spelling would test an unknown operation instead of the
            // caller check.
            const QString defaultOp = family == "seattable" ? "SetDefaulte" : "SetDefault";
            const QJsonObject updated { { "guid", templateOfB(family, "Update").toString() },
                { "accountId", kB }, { "name", "改" } };
            // A fresh guid makes this a real addition. With the guid of an existing template, the
            // answer could depend on that template's owner instead of the account named in the
            // item.
            QTest::newRow(qPrintable(family + "/Add"))
                << family << "Add"
                << QJsonObject { { "item",
                       QJsonObject { { "guid", QUuid::createUuid().toString() }, { "accountId", kB },
                           { "name", "新" } } } }
                << true;
            QTest::newRow(qPrintable(family + "/Update"))
                << family << "Update"
                << QJsonObject { { "guid", updated.value("guid") }, { "item", updated } } << true;
            // No account is named in this call. A can be refused only because the stored template
            // belongs to B.
            QTest::newRow(qPrintable(family + "/Delete"))
                << family << "Delete"
                << QJsonObject { { "guids", QJsonArray { templateOfB(family, "Delete").toString() } } }
                << true;
            QTest::newRow(qPrintable(family + "/" + defaultOp))
                << family << defaultOp << with(ownB, "guid", templateOfB(family, "SetDefault").toString())
                << true;
            QTest::newRow(qPrintable(family + "/CancelDefaulte"))
                << family << "CancelDefaulte" << ownB << true;
        }
        const QJsonObject window { { "accountId", kB }, { "beginTime", epoch() }, { "pageIndex", 1 },
            { "pageSize", 10 } };
        for (const QString operation :
            { "LoadActivityIndicatorListByAccount", "LoadEvaluateIndicatorListByAccount",
                "LoadSeatTableListByAccount", "LoadCourseListByAccount" })
            QTest::newRow(qPrintable("syncdata/" + operation)) << "syncdata" << operation << window << true;
        // Names no account and no data, so there is nothing of B's to refuse. It is the one row
        // where a signed-in A must get past the check.
        QTest::newRow("segmentindicator/GetDefault (the caller's own)")
            << "segmentindicator"
            << "GetDefault" << QJsonObject() << false;
        QTest::newRow("course/Add") << "course"
                                    << "Add"
                                    << QJsonObject { { "item",
                                           QJsonObject { { "guid", QUuid::createUuid().toString() },
                                               { "accountId", kB }, { "name", "乙的新课" } } } }
                                    << true;
        QTest::newRow("course/Update") << "course"
                                       << "Update"
                                       << QJsonObject { { "item",
                                              QJsonObject { { "guid", kLessonB.toString() },
                                                  { "accountId", kB }, { "name", "乙改的课" } } } }
                                       << true;
        // A names itself truthfully, but the lesson is B's, so the 403 has to come from the stored
        // lesson and not from the accountId in the item. B is not tried with it, because for B the
        // accountId would be a foreign one.
        QTest::newRow("course/Update of B's lesson in A's name")
            << "course"
            << "Update"
            << QJsonObject { { "item",
                   QJsonObject {
                       { "guid", kLessonB.toString() }, { "accountId", kA }, { "name", "甲改的课" } } } }
            << false;
        // Account, lesson and file all belong to B here. The last row swaps the first two for A's
        // own and keeps the file, which leaves the file's owner as the only ground for refusal.
        const QJsonObject recordOfB { { "accountId", kB }, { "courseId", kLessonB.toString() },
            { "fileId", kFileMarker }, { "name", "记录" }, { "item", QJsonObject { { "contents", "{}" } } } };
        QTest::newRow("evaluationinfo/SetResource") << "evaluationinfo"
                                                    << "SetResource" << recordOfB << true;
        QTest::newRow("evaluationinfo/SetRecord") << "evaluationinfo"
                                                  << "SetRecord" << recordOfB << true;
        QTest::newRow("evaluationinfo/SetRecord of A's lesson with B's file")
            << "evaluationinfo"
            << "SetRecord" << with(with(recordOfB, "accountId", kA), "courseId", kLessonA.toString())
            << false;
    }
    void everyFamilyChecksTheCaller()
    {
        QFETCH(QString, family);
        QFETCH(QString, operation);
        QFETCH(QJsonObject, inputs);
        QFETCH(bool, namesB);
        // The inputs are a copy for this row, so replacing the marker changes no other row. Rows
        // without a fileId do not match and go on unchanged.
        if (inputs.value("fileId") == kFileMarker)
            inputs.insert("fileId", "{" + m_fileOfB + "}");
        const bool aNamesItsOwnData = family == "segmentindicator";

        // The refusals come first, without a session and then with a well-formed header around an
        // invented token. Both must give 401 even though the inputs name B's data: who is calling
        // is settled before what is asked for.
        QCOMPARE(code(call(family, operation, inputs, {})), 401);
        QCOMPARE(code(call(family, operation, inputs, "Basic " + QByteArray("forged").toBase64())), 401);
        // A is tried before B because B's call may really change or delete what the row names. If
        // a refused call had taken effect nonetheless, B's call after it could find its data gone.
        const int asA = code(call(family, operation, inputs, m_a));
        if (aNamesItsOwnData)
            QVERIFY2(asA != 401 && asA != 403, qPrintable(QString::number(asA)));
        else
            QCOMPARE(asA, 403);
        if (namesB) {
            // Only the caller check is judged, so another refusal such as 400 for a wrong code
            // passes. A -1 does not, since then no usable answer came back.
            const QJsonObject asB = call(family, operation, inputs, m_b);
            QVERIFY2(code(asB) != 401 && code(asB) != 403 && code(asB) != -1,
                QJsonDocument(asB).toJson(QJsonDocument::Compact).constData());
        }
    }

    // Only a lesson's creator withdraws it; the creator's pages then carry it as unavailable, and
    // its record and archives are no longer served.
    void lessonsAreWithdrawnByTheirCreatorOnly()
    {
        // Two lessons are added alike and only the first is withdrawn. The second shows at the end
        // that the withdrawal touched nothing else.
        const QUuid lesson = QUuid::createUuid();
        const QUuid kept = QUuid::createUuid();
        for (const QUuid& guid : { lesson, kept })
            QCOMPARE(code(call("course", "Add",
                         { { "item",
                             QJsonObject { { "guid", guid.toString() }, { "accountId", kA },
                                 { "name", "待删" + guid.toString() } } } },
                         m_a)),
                0);
        // Two separate uploads, because the lesson gets a resource and a record, and both archives
        // must stop being served.
        QString material;
        QString record;
        QCOMPARE(fileRequest(true, {}, m_a, &material), 200);
        QCOMPARE(fileRequest(true, {}, m_a, &record), 200);
        QJsonObject registration { { "accountId", kA }, { "courseId", lesson.toString() }, { "name", "记录" },
            { "item", QJsonObject { { "contents", "{}" } } }, { "fileId", "{" + material + "}" } };
        QCOMPARE(code(call("evaluationinfo", "SetResource", registration, m_a)), 0);
        // Same registration with the other archive. It is used again after the withdrawal, where a
        // lesson that still existed would accept it.
        registration.insert("fileId", "{" + record + "}");
        QCOMPARE(code(call("evaluationinfo", "SetRecord", registration, m_a)), 0);

        const QJsonObject one { { "guids", QJsonArray { lesson.toString() } } };
        // The refused attempts come before the real one and must leave no trace. The mixed list
        // holds a lesson A may withdraw, so a partial deletion would show up in the download
        // below.
        QCOMPARE(code(call("course", "Delete", one, {})), 401);
        QCOMPARE(code(call("course", "Delete", one, m_b)), 403);
        // One lesson of another account refuses the whole call.
        QCOMPARE(code(call("course", "Delete",
                     { { "guids", QJsonArray { lesson.toString(), kLessonB.toString() } } }, m_a)),
            403);
        // An empty list is a malformed request, not a success with nothing to do.
        QCOMPARE(code(call("course", "Delete", { { "guids", QJsonArray() } }, m_a)), 400);
        // Proves that none of the four refused calls withdrew the lesson: its archive is still
        // served.
        QCOMPARE(fileRequest(false, material, m_a), 200);

        const QJsonObject answer = call("course", "Delete", one, m_a);
        QCOMPARE(code(answer), 0);
        // The data of the answer is the number of lessons withdrawn, here the one guid that was
        // sent.
        QCOMPARE(answer.value("data").toInt(), 1);
        // A uploaded these files and could fetch the first one a moment ago. The lesson's
        // withdrawal thus outweighs the uploader's right, and the answer is 404, not 403.
        QCOMPARE(fileRequest(false, material, m_a), 404);
        QCOMPARE(fileRequest(false, record, m_a), 404);
        // Withdrawing is not repeatable: the second call finds no lesson. Registering a record or
        // updating the lesson meets the same 404, so neither can bring it back.
        QCOMPARE(code(call("course", "Delete", one, m_a)), 404);
        QCOMPARE(code(call("evaluationinfo", "SetRecord", registration, m_a)), 404);
        QCOMPARE(
            code(call("course", "Update",
                { { "item", QJsonObject { { "guid", lesson.toString() }, { "accountId", kA } } } }, m_a)),
            404);

        // From the earliest time and with 1000 items to a page, so that all lessons of A fit on
        // the first page and a missing one is really missing.
        const QJsonObject page = call("syncdata", "LoadCourseListByAccount",
            { { "accountId", kA }, { "beginTime", epoch() }, { "pageIndex", 1 }, { "pageSize", 1000 } }, m_a);
        QCOMPARE(code(page), 0);
        QMap<QString, QJsonObject> items;
        for (const QJsonValue& item : page.value("data").toObject().value("items").toArray())
            items.insert(item.toObject().value("guid").toString(), item.toObject());
        // The withdrawn lesson has to stay in the list. A client that only reads changes learns of
        // the withdrawal from the item marked unavailable, which an item left out could not tell
        // it.
        QVERIFY(items.contains(lesson.toString()));
        QVERIFY(!items.value(lesson.toString()).value("available").toBool());
        QCOMPARE(items.value(lesson.toString()).value("evaluationInfoList").toArray(), QJsonArray());
        QVERIFY(items.value(kept.toString()).value("available").toBool());
        QVERIFY(items.value(kLessonA.toString()).value("available").toBool());
    }

    void filesBelongToTheirUploader()
    {
        // Uploading needs a session just as downloading does. A is B's colleague and still gets
        // 403: sharing a unit opens no file until the record it belongs to is shared.
        QCOMPARE(fileRequest(true, {}, {}), 401);
        QCOMPARE(fileRequest(false, m_fileOfB, {}), 401);
        QCOMPARE(fileRequest(false, m_fileOfB, m_a), 403);
        QCOMPARE(fileRequest(false, m_fileOfB, m_b), 200);
    }

    void loginRefusalsTellNothingApart_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        // Uses a digest that is right for another account, so only the name is wrong. The next row
        // does the reverse, with a real name and the digest of B's password.
        QTest::newRow("unknown name") << "nobody" << md5("pa");
        QTest::newRow("wrong password") << "a" << md5("pb");
        // The text itself is A's password. Accepting it would mean that the server takes either
        // form, while the protocol sends the digest only.
        QTest::newRow("clear password instead of its digest") << "a"
                                                              << "pa";
        QTest::newRow("empty password") << "a"
                                        << "";
        QTest::newRow("digest in upper case") << "a" << md5("pa").toUpper();
    }
    void loginRefusalsTellNothingApart()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        // One password check for each refusal: an unknown name costs what a wrong password costs.
        const quint64 checks = cloudsim::passwordChecks();
        // The counter of password checks takes no emulator as an argument, so only its growth
        // across this one sign-in means anything. Nothing else may sign in between the two
        // readings.
        const QJsonObject answer = login(name, password);
        QCOMPARE(cloudsim::passwordChecks() - checks, quint64(1));
        QCOMPARE(code(answer), 401);
        // The same text for all rows, so an answer does not reveal whether the name exists.
        QCOMPARE(answer.value("description").toString(), QString("账号或密码错误"));
        // The field must be present and null. In Qt's JSON a missing field reads as undefined, for
        // which isNull() is false, so leaving it out would fail here.
        QVERIFY(answer.value("data").isNull());
    }

    void eachLoginOpensItsOwnSessionAndOldOnesClose()
    {
        const QJsonObject first = login("a", md5("pa"));
        QCOMPARE(first.value("data").toObject().value("accountId").toInt(), kA);
        QVector<QByteArray> sessions { tokenAuthorization(first) };
        // Eight more sign-ins make nine sessions of A. None of them is used in between, so that
        // each stays as its sign-in left it.
        for (int i = 0; i < 8; ++i)
            sessions << tokenAuthorization(login("a", md5("pa")));
        // A set drops duplicates, so equal sizes mean nine different authorizations.
        QCOMPARE(QSet<QByteArray>(sessions.begin(), sessions.end()).size(), sessions.size());
        // The first is tested before the last is used. A newer session of the same program ends
        // the older ones on its first use, and in the other order the 401 would not show that the
        // number of sign-ins closed it.
        QCOMPARE(code(call("account", "GetDetailedInfo", { { "accountId", kA } }, sessions.first())), 401);
        QCOMPARE(code(call("account", "GetDetailedInfo", { { "accountId", kA } }, sessions.last())), 0);
        // Using the last session ended the ones this program held before, so the cases that follow
        // need this one.
        m_a = sessions.last();
    }

    void changedPasswordEndsTheOtherSessions()
    {
        // A second session of B, deliberately left unused until the password has changed. Its
        // first use would replace m_b, and the change is made with m_b.
        const QByteArray other = tokenAuthorization(login("b", md5("pb")));
        // A wrong old password gives 403 and not 401, because the session itself is good. It must
        // change nothing: the next call still succeeds with the true old password.
        QCOMPARE(code(call("account", "ChangePassword",
                     { { "accountId", kB }, { "oldPassword", "wrong" }, { "newPassword", "pb2" } }, m_b)),
            403);
        QCOMPARE(code(call("account", "ChangePassword",
                     { { "accountId", kB }, { "oldPassword", "pb" }, { "newPassword", "pb2" } }, m_b)),
            0);
        QCOMPARE(code(login("b", md5("pb"))), 401);
        // The session that made the change survives and the other one ends. Somebody who signed in
        // with the old password is thereby out, while the owner goes on working.
        QCOMPARE(code(call("account", "GetDetailedInfo", { { "accountId", kB } }, other)), 401);
        QCOMPARE(code(call("account", "GetDetailedInfo", { { "accountId", kB } }, m_b)), 0);
        // Puts back the seeded password. The call takes clear passwords, unlike a sign-in, which
        // takes the digest.
        QCOMPARE(code(call("account", "ChangePassword",
                     { { "accountId", kB }, { "oldPassword", "pb2" }, { "newPassword", "pb" } }, m_b)),
            0);
    }

    void mobileNumberNeedsTheCodeItWasSent()
    {
        const QJsonObject unbind { { "accountId", kB }, { "code", "" } };
        // Type 2 asks for a code to bind and type 3 for one to unbind. This one is requested for
        // the number B already has, so the refusal below can only be about the kind of code.
        QCOMPARE(code(call("account", "GetSeccode",
                     { { "accountId", kB }, { "number", "13900000002" }, { "type", 2 } }, m_b)),
            0);
        // Takes the code from the emulator, standing in for the message a user would read on the
        // phone. It is looked up by account and gives the latest one, so it has to be fetched
        // before the next request.
        const QString bindCode = cloudsim::lastSeccode(*m_sim, kB);
        QCOMPARE(bindCode.size(), 6);
        // A code for binding does not unbind, and a code serves once.
        QCOMPARE(
            code(call("account", "UnBindMobileByClient", { { "accountId", kB }, { "code", bindCode } }, m_b)),
            400);
        QCOMPARE(code(call("account", "GetSeccode",
                     { { "accountId", kB }, { "number", "13900000002" }, { "type", 3 } }, m_b)),
            0);
        const QString unbindCode = cloudsim::lastSeccode(*m_sim, kB);
        QCOMPARE(code(call("account", "UnBindMobileByClient", { { "accountId", kB }, { "code", unbindCode } },
                     m_b)),
            0);
        // The same call as before with the same code. The first success used it up, and the second
        // gets 400.
        QCOMPARE(code(call("account", "UnBindMobileByClient", { { "accountId", kB }, { "code", unbindCode } },
                     m_b)),
            400);
        // Unbinding clears only the flag; the number stays in the profile. Code that wants to know
        // whether a number is bound must therefore read the flag and not test for an empty number.
        QCOMPARE(
            cloudsim::profileOf(*m_sim, kB).value("mobilePhoneNumber").toString(), QString("13900000002"));
        QCOMPARE(cloudsim::profileOf(*m_sim, kB).value("isMobilePhoneBinded").toBool(), false);

        QCOMPARE(code(call("account", "BindMobile",
                     { { "accountId", kB }, { "number", "13900000003" }, { "code", bindCode } }, m_b)),
            400); // sent to another number
        QCOMPARE(code(call("account", "GetSeccode",
                     { { "accountId", kB }, { "number", "13900000003" }, { "type", 2 } }, m_b)),
            0);
        QCOMPARE(code(call("account", "BindMobile",
                     { { "accountId", kB }, { "number", "13900000003" },
                         { "code", cloudsim::lastSeccode(*m_sim, kB) } },
                     m_b)),
            0);
        // B ends this case with 13900000003 bound, and the later case about contested numbers
        // starts from that.
        QCOMPARE(
            cloudsim::profileOf(*m_sim, kB).value("mobilePhoneNumber").toString(), QString("13900000003"));
        QCOMPARE(cloudsim::profileOf(*m_sim, kB).value("isMobilePhoneBinded").toBool(), true);
    }

    void profileAndFeedbackAreKept()
    {
        // organizeGuid says which membership postionName belongs to. The position is a property of
        // the teacher in one organisation, not of the account as a whole.
        const QJsonObject item { { "about", "教书" }, { "sex", 2 }, { "subjectCode", "SX" },
            { "learnStage", 2 }, { "professionalTitles", 6 }, { "seniority", 9 },
            { "organizeGuid", kOrganization.toString() }, { "postionName", "班主任" } };
        QCOMPARE(code(call("account", "UpdateForClient", { { "accountId", kA }, { "item", item } }, m_a)), 0);
        const QJsonObject info
            = call("account", "GetDetailedInfo", { { "accountId", kA } }, m_a).value("data").toObject();
        QCOMPARE(info.value("about").toString(), QString("教书"));
        QCOMPARE(info.value("professionalTitles").toInt(), 6);
        QCOMPARE(info.value("seniority").toInt(), 9);
        // Sent as a flat field of the item, read back inside the entry of the organisation. A has
        // just the one, so index 0 is the right entry.
        QCOMPARE(info.value("organizeList").toArray().at(0).toObject().value("postionName").toString(),
            QString("班主任"));
        QCOMPARE(code(call("feedback", "Add",
                     { { "item",
                         QJsonObject { { "accountId", kA }, { "phone", "1" }, { "contents", "第一条" } } } },
                     m_a)),
            0);
        QVERIFY(cloudsim::feedbackOf(*m_sim, kA).contains("第一条"));
    }

    void theNewSchoolSignsIn()
    {
        // Needs a store without accounts, which the shared emulator no longer has. The client can
        // talk to one emulator at a time, so it is pointed at this one and back again at the end.
        cloudsim::CloudSim fresh;
        QVERIFY(fresh.listen());
        QVERIFY(velmora::Init(fresh.host(), fresh.port(), { fresh.certificate() }));
        velmora::SetAppToken("WlBSdW5uZXI=");
        const QVector<cloudsim::SchoolAccount> teachers = cloudsim::createSchool(fresh);
        QCOMPARE(teachers.size(), 3);
        QVERIFY(cloudsim::createSchool(fresh).isEmpty()); // only on a store without accounts
        QSet<QString> passwords;
        for (const cloudsim::SchoolAccount& t : teachers) {
            // The passwords are generated and known only from the returned list. Each must have
            // twelve characters or more, and the set below, with three entries for three teachers,
            // shows that none repeats.
            QVERIFY(t.password.size() >= 12);
            passwords << t.password;
            bool done = false;
            velmora::SharedPointer<velmora::InvokeResultOfAccountLoginInfo> result;
            const QString digest = md5(t.password);
            // Uses the typed functions of the client and not call(), so the answers also pass
            // through its own conversion into objects, as they do in the application.
            velmora::account::Login({}, &t.name, &digest, {}, [&](auto r) {
                done = true;
                result = r;
            });
            QVERIFY(QTest::qWaitFor([&] { return done; }, 20000));
            QVERIFY(result && result->getSuccess());
            const int id = result->getData()->getAccountId();
            // The typed calls below carry whatever authorization is set, and call() is not there
            // to set it. Without this line they would run without a session or as the previous
            // teacher.
            velmora::SetAuthorization(cloudsim::authorizationFor(result->getData()->getToken().toLatin1()));
            done = false;
            velmora::SharedPointer<velmora::InvokeResultOfAccountDetailedInfo> info;
            velmora::account::GetDetailedInfo({}, &id, [&](auto r) {
                done = true;
                info = r;
            });
            QVERIFY(QTest::qWaitFor([&] { return done; }, 20000));
            QVERIFY(info && info->getSuccess());
            QCOMPARE(info->getData()->getRealName(), t.realName);
            QCOMPARE(info->getData()->getOrganizeList().size(), 1);
            // Both groups of the school, the teacher's own and the other, each with its members.
            const QUuid school = info->getData()->getOrganizeList().at(0)->getGuid();
            const auto groups = info->getData()->getGroupList();
            QCOMPARE(groups.size(), 2);
            auto query = velmora::SharedPointer<velmora::AccountQueryMemberInfo>::adopt(
                new velmora::AccountQueryMemberInfo);
            QStringList groupNames;
            for (const auto& group : groups) {
                QCOMPARE(group->getOrganizeGuid(), school);
                groupNames << group->getName();
                // The list is read, extended and set again as a whole. The groups enter the query
                // in the same order as their names enter groupNames, which the index below relies
                // on.
                query->setGroupList(query->getGroupList() << group->getGuid());
            }
            QCOMPARE(groupNames, QStringList({ "语文教研组", "数学教研组" }));
            done = false;
            velmora::SharedPointer<velmora::InvokeResultOfAccountViewMemberInfo> members;
            velmora::account::LoadMemberList({}, &id, query, [&](auto r) {
                done = true;
                members = r;
            });
            QVERIFY(QTest::qWaitFor([&] { return done; }, 20000));
            QVERIFY(members && members->getSuccess());
            QMap<QString, QStringList> namesByGroup;
            const auto lists = members->getData()->getGroupList();
            QCOMPARE(lists.size(), 2);
            // The answer holds one list per group asked for, in the order of the query, so
            // position g gives the name: list 0 belongs to groupNames[0]. The order itself was
            // fixed by the comparison above.
            for (int g = 0; g < lists.size(); ++g) {
                for (const auto& member : lists.at(g)->getMemberList())
                    namesByGroup[groupNames.at(g)] << member->getUserName();
            }
            // One member here and two in the other group account for all three teachers, and each
            // of them sees the same picture.
            QCOMPARE(namesByGroup.value("数学教研组"), QStringList({ "李军" }));
            QCOMPARE(namesByGroup.value("语文教研组").size(), 2);
        }
        QCOMPARE(passwords.size(), 3);
        // The client goes back to the shared emulator before the local one is destroyed at the end
        // of the scope. The authorization needs no restoring, as call() sets it every time.
        velmora::Init(m_sim->host(), m_sim->port(), { m_sim->certificate() });
        velmora::SetAppToken("WlBSdW5uZXI=");
    }

    // A record goes to colleagues only (a shared organisation or group), all of them or none; each
    // then finds the lesson with the record in its pages, as the creator's lesson, a message about
    // it, and may download its archives.
    void sharingReachesColleaguesOnly()
    {
        const QUuid lesson = QUuid::createUuid();
        QCOMPARE(code(call("course", "Add",
                     { { "item",
                         QJsonObject {
                             { "guid", lesson.toString() }, { "accountId", kB }, { "name", "分享课" } } } },
                     m_b)),
            0);
        QString material;
        QCOMPARE(fileRequest(true, {}, m_b, &material), 200);
        // Registering the material creates the lesson's record, and the answer's data is the
        // record's guid, which the share calls name.
        const QJsonObject registered = call("evaluationinfo", "SetResource",
            { { "accountId", kB }, { "courseId", lesson.toString() }, { "fileId", "{" + material + "}" },
                { "item", QJsonObject { { "contents", "{}" } } } },
            m_b);
        QCOMPARE(code(registered), 0);
        const QString record = registered.value("data").toString();
        // Has neither organisation nor group, and so no colleagues. It is added and signed in
        // directly through the emulator, since no sign-in of its own is under test.
        cloudsim::NewAccount outsider;
        outsider.name = "c";
        outsider.password = "pc";
        const int kC = cloudsim::addAccount(*m_sim, outsider);
        QVERIFY(kC > 0);
        const QByteArray c = cloudsim::signInForTests(*m_sim, kC);

        // Only the ids and the caller vary, so each line below shows what it changes. All of them
        // name the same record.
        const auto share = [&](const QJsonArray& ids, const QByteArray& who) {
            return code(
                call("evaluationinfo", "Share", { { "recordId", record }, { "accountIds", ids } }, who));
        };
        QCOMPARE(share({ kA }, {}), 401);
        QCOMPARE(share({ kA }, m_a), 403); // not A's record
        QCOMPARE(share({ kC }, m_b), 403); // not B's colleague
        QCOMPARE(share({ kA, kC }, m_b), 403); // one outsider refuses the whole share
        // The digits are those of A's id, but as a string. Ids must be numbers, and together with
        // the empty list this is a malformed request (400), not a forbidden one (403).
        QCOMPARE(share({ "101" }, m_b), 400);
        QCOMPARE(share({}, m_b), 400);
        // After all the refused shares, A still cannot fetch the archive. That includes the list
        // with A and the outsider, so the permitted half of it was not carried out.
        QCOMPARE(fileRequest(false, material, m_a), 403);

        // Collects the lessons an account gets in its pages, by guid. A refused or failed request
        // gives an empty map, so only a lesson that is found proves the page was answered.
        const auto lessonsOf = [&](int account, const QByteArray& who) {
            QMap<QString, QJsonObject> items;
            const QJsonObject page = call("syncdata", "LoadCourseListByAccount",
                { { "accountId", account }, { "beginTime", epoch() }, { "pageIndex", 1 },
                    { "pageSize", 1000 } },
                who);
            for (const QJsonValue& item : page.value("data").toObject().value("items").toArray())
                items.insert(item.toObject().value("guid").toString(), item.toObject());
            return items;
        };
        QVERIFY(!lessonsOf(kA, m_a).contains(lesson.toString()));

        QCOMPARE(share({ kA }, m_b), 0);
        const QJsonObject seen = lessonsOf(kA, m_a).value(lesson.toString());
        // A sees the lesson as B's: sharing passes on the right to read and leaves the creator as
        // it was.
        QCOMPARE(seen.value("createAccountId").toInt(), kB);
        QVERIFY(seen.value("available").toBool());
        const QJsonArray records = seen.value("evaluationInfoList").toArray();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().toObject().value("guid").toString(), record);
        QCOMPARE(fileRequest(false, material, m_a), 200);
        // The outsider is checked after the successful share, when a right given too widely would
        // show.
        QCOMPARE(fileRequest(false, material, c), 403);
        QVERIFY(!lessonsOf(kC, c).contains(lesson.toString()));
        // A may read it, not change it.
        QCOMPARE(
            code(call("course", "Update",
                { { "item", QJsonObject { { "guid", lesson.toString() }, { "accountId", kA } } } }, m_a)),
            403);

        const QJsonObject messages = call("syncdata", "LoadMessageListByAccount",
            { { "accountId", kA }, { "beginTime", epoch() }, { "pageIndex", 1 }, { "pageSize", 1000 } }, m_a);
        QCOMPARE(code(messages), 0);
        QStringList texts;
        for (const QJsonValue& item : messages.value("data").toObject().value("items").toArray())
            texts << item.toObject().value("title").toString() + item.toObject().value("contents").toString();
        // Title and contents are joined first, so it does not matter which of them names the
        // lesson or the sharer. Exactly one match each also rules out messages left by the refused
        // shares.
        QVERIFY2(texts.filter("分享课").size() == 1 && texts.filter("乙").size() == 1,
            qPrintable(texts.join('|')));
    }

    void searchFindsTheCallersUnitsAndColleagues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("organizations");
        QTest::addColumn<int>("groupsInside");
        QTest::addColumn<QStringList>("users"); // every listed user's account name, in order

        // A is in the organisation too but is not listed: the results leave out the caller. The
        // group does not match the text and is absent.
        QTest::newRow("organisation name") << "一中" << 1 << 0 << QStringList { "b" };
        // The group matches, and its organisation appears around it without users of its own. The
        // single "b" comes from inside the group.
        QTest::newRow("group name") << "语文" << 1 << 1 << QStringList { "b" };
        // B is a member of both units and is listed in each, hence twice: first among the
        // organisation's users, then in the group.
        QTest::newRow("a colleague's real name") << "乙" << 1 << 1 << QStringList { "b", "b" };
        QTest::newRow("the caller's own name") << "甲" << 0 << 0 << QStringList();
        QTest::newRow("nothing matches") << "数学" << 0 << 0 << QStringList();
        // Blank text finds nothing. Treated as a text contained in every name, it would list all
        // the units and colleagues.
        QTest::newRow("blank text") << "  " << 0 << 0 << QStringList();
    }
    void searchFindsTheCallersUnitsAndColleagues()
    {
        QFETCH(QString, text);
        QFETCH(int, organizations);
        QFETCH(int, groupsInside);
        QFETCH(QStringList, users);
        const QJsonObject answer = call(
            "organize", "LoadGroupOrganizeUsers", { { "accountId", kA }, { "searchText", text } }, m_a);
        QCOMPARE(code(answer), 0);
        const QJsonArray found = answer.value("data").toObject().value("organizeUsers").toArray();
        QCOMPARE(found.size(), organizations);
        // Filled in reading order, the users of an organisation before those of its groups, so
        // that the comparison also fixes the order and the repeats.
        QStringList listed;
        int inside = 0;
        for (const QJsonValue& o : found) {
            for (const QJsonValue& u : o.toObject().value("users").toArray())
                listed << u.toObject().value("account").toString();
            for (const QJsonValue& g : o.toObject().value("groupUsers").toArray()) {
                ++inside;
                for (const QJsonValue& u : g.toObject().value("users").toArray())
                    listed << u.toObject().value("account").toString();
            }
        }
        QCOMPARE(inside, groupsInside);
        QCOMPARE(listed, users);
        // The same search in B's name is refused for every row, including those that would have
        // found nothing.
        QCOMPARE(code(call("organize", "LoadGroupOrganizeUsers",
                     { { "accountId", kB }, { "searchText", text } }, m_a)),
            403);
    }

    void aCodeDiesAfterTenWrongTries_data()
    {
        QTest::addColumn<int>("wrongTries");
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("bound");
        // Each row has a number of its own, so a number bound by one row does not affect the next.
        // Nine failures leave the code alive and the right one then binds with 0; after ten, the
        // right code itself gets 400.
        QTest::newRow("nine wrong tries") << 9 << "13900000011" << 0;
        QTest::newRow("ten wrong tries") << 10 << "13900000012" << 400;
        QTest::newRow("many wrong tries") << 25 << "13900000013" << 400;
    }
    void aCodeDiesAfterTenWrongTries()
    {
        QFETCH(int, wrongTries);
        QFETCH(QString, number);
        QFETCH(int, bound);
        const QJsonObject ask { { "accountId", kA }, { "number", number }, { "type", 2 } };
        QCOMPARE(code(call("account", "GetSeccode", ask, m_a)), 0);
        const QString right = cloudsim::lastSeccode(*m_sim, kA);
        // A fixed wrong code could by chance be the right one. If the code is 000000 the tries use
        // 000001, otherwise 000000, so they are six digits long and certainly wrong.
        const QString wrong = right == "000000" ? "000001" : "000000";
        // Every wrong try answers 400, before and after the limit. The caller cannot tell from the
        // answers that the code has died.
        for (int i = 0; i < wrongTries; ++i)
            QCOMPARE(code(call("account", "BindMobile",
                         { { "accountId", kA }, { "number", number }, { "code", wrong } }, m_a)),
                400);
        QCOMPARE(code(call("account", "BindMobile",
                     { { "accountId", kA }, { "number", number }, { "code", right } }, m_a)),
            bound);
        // The profile shows the number exactly when binding succeeded, so a refused binding cannot
        // have stored it.
        QCOMPARE(cloudsim::profileOf(*m_sim, kA).value("mobilePhoneNumber").toString() == number, bound == 0);
        // A new code works again.
        if (bound != 0) {
            // The limit kills the one code and not the number or the account: a fresh request
            // succeeds, and its code binds at the first try.
            QCOMPARE(code(call("account", "GetSeccode", ask, m_a)), 0);
            QCOMPARE(code(call("account", "BindMobile",
                         { { "accountId", kA }, { "number", number },
                             { "code", cloudsim::lastSeccode(*m_sim, kA) } },
                         m_a)),
                0);
        }
    }

    // B's number is B's: A gets no code for it, and a code A got before B bound it binds nothing.
    void aBoundNumberIsRefusedToAnotherAccount()
    {
        // Read from the profile and not written out, since an earlier case changed it. The flag
        // matters as well, because only a bound number is refused to others.
        const QString numberOfB = cloudsim::profileOf(*m_sim, kB).value("mobilePhoneNumber").toString();
        QVERIFY(cloudsim::profileOf(*m_sim, kB).value("isMobilePhoneBinded").toBool());
        // 409 and not 403: A asks for itself with a valid session, and what stands in the way is
        // the number's present holder.
        QCOMPARE(code(call("account", "GetSeccode",
                     { { "accountId", kA }, { "number", numberOfB }, { "type", 2 } }, m_a)),
            409);

        const QString contested = "13900000021";
        // Nobody has the number yet, so both accounts may get a code for it. Asking reserves
        // nothing; the first to bind wins.
        QCOMPARE(code(call("account", "GetSeccode",
                     { { "accountId", kA }, { "number", contested }, { "type", 2 } }, m_a)),
            0);
        const QString codeOfA = cloudsim::lastSeccode(*m_sim, kA);
        QCOMPARE(code(call("account", "GetSeccode",
                     { { "accountId", kB }, { "number", contested }, { "type", 2 } }, m_b)),
            0);
        QCOMPARE(code(call("account", "BindMobile",
                     { { "accountId", kB }, { "number", contested },
                         { "code", cloudsim::lastSeccode(*m_sim, kB) } },
                     m_b)),
            0);
        // A's code is the right one for this number and still unused. The answer is therefore 409
        // and not 400, which means the holder is checked again when binding and not only when the
        // code is asked for.
        QCOMPARE(code(call("account", "BindMobile",
                     { { "accountId", kA }, { "number", contested }, { "code", codeOfA } }, m_a)),
            409);
        QVERIFY(cloudsim::profileOf(*m_sim, kA).value("mobilePhoneNumber").toString() != contested);
        // B's own number is still B's to ask a code for.
        QCOMPARE(code(call("account", "GetSeccode",
                     { { "accountId", kB }, { "number", contested }, { "type", 3 } }, m_b)),
            0);
    }

    // The emulator "sends" a code as one line of its output; a number cannot add lines of its own.
    void eachCodeLineHoldsOneCode_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("shown");
        // A number is printed as the store keeps it, digits only; what is not a number is refused.
        QTest::newRow("a mobile number") << "13900000031" << 0 << "13900000031";
        // Only the +86 in front is dropped, leaving thirteen digits. What is printed is thus the
        // stored form and not the text that was sent.
        QTest::newRow("with the country code") << "+861390000003212" << 0 << "1390000003212";
        QTest::newRow("a line break") << "1\n2" << 400 << QString();
        QTest::newRow("a carriage return and a backslash") << "1\r\\2" << 400 << QString();
        QTest::newRow("a line separator") << QString("1") + QChar(0x2028) + "2" << 400 << QString();
        QTest::newRow("longer than a number")
            << "13900000031\nverification code for 13900000002 (account b): 123456" << 400 << QString();
        // Consists of digits alone, so this row fails for its length and not for a foreign
        // character as the others do.
        QTest::newRow("seventeen digits") << "13900000031000000" << 400 << QString();
    }
    void eachCodeLineHoldsOneCode()
    {
        QFETCH(QString, number);
        QFETCH(int, answer);
        QFETCH(QString, shown);
        // The message handler is a plain function pointer, so its lambda can capture nothing and
        // needs a static variable to write to. That outlives a row, hence the clearing.
        static QStringList lines;
        lines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext& context, const QString& message) {
                // Messages of other categories are ignored, since the emulator and Qt may print
                // their own during the call.
                if (qstrcmp(context.category, "velmora.cloudsim.codes") == 0)
                    lines << message;
            });
        const int result = code(
            call("account", "GetSeccode", { { "accountId", kA }, { "number", number }, { "type", 2 } }, m_a));
        // The old handler returns before the first comparison. A failing comparison leaves the
        // function at once, and the test's own report would otherwise go to the collecting
        // handler.
        qInstallMessageHandler(previous);
        QCOMPARE(result, answer);
        if (answer != 0) {
            // A refused number must not be printed at all, not even in a cleaned form.
            QVERIFY(lines.isEmpty());
            return;
        }
        QCOMPARE(lines.size(), 1);
        const QString line = lines.first();
        QCOMPARE(line,
            QString("verification code for %1 (account a): %2")
                .arg(shown, cloudsim::lastSeccode(*m_sim, kA)));
        for (const QChar c : line)
            QVERIFY(c.unicode() >= 0x20 && c.category() != QChar::Separator_Line);
    }

    // A session ends when it was not used for a day; every use keeps it open for another day.
    void aSessionUnusedForADayEnds()
    {
        const QByteArray session = tokenAuthorization(login("a", md5("pa")));
        // Moves the recorded times back instead of waiting. The statement has no condition, so it
        // ages every session in the store, B's included: after this case m_b has been idle far
        // longer than a day, and a case added below must sign B in again.
        const auto age = [&](qint64 ms) {
            QSqlQuery query(m_sim->database());
            query.prepare("UPDATE cloudsim_sessions SET used = used - ?, opened = opened - ?");
            query.addBindValue(ms);
            query.addBindValue(ms);
            QVERIFY(query.exec());
        };
        const qint64 hour = 60 * 60 * 1000;
        const QJsonObject own { { "accountId", kA } };
        // 23 hours is under the limit of a day, so the call succeeds, and by being a use it starts
        // the day anew. Without that, the next 23 hours would add up to 46 and end the session.
        age(23 * hour);
        QCOMPARE(code(call("account", "GetDetailedInfo", own, session)), 0);
        age(23 * hour); // 46 hours open, used 23 hours ago
        QCOMPARE(code(call("account", "GetDetailedInfo", own, session)), 0);
        // 25 hours since the last use is over the limit, with no use in between to save it.
        age(25 * hour);
        QCOMPARE(code(call("account", "GetDetailedInfo", own, session)), 401);
        m_a = tokenAuthorization(login("a", md5("pa")));
        QCOMPARE(code(call("account", "GetDetailedInfo", own, m_a)), 0);
    }

    // The client's sign-out ends the sessions of its program, and no other machine's.
    void signingOutEndsThatSession()
    {
        // Opened under another program name, before the client's two. It shows at the end whether
        // the sign-out reached beyond its own program.
        const QByteArray staying = tokenAuthorization(loginElsewhere("a", md5("pa")));
        const QByteArray before = tokenAuthorization(login("a", md5("pa")));
        const QByteArray leaving = tokenAuthorization(login("a", md5("pa")));
        const QJsonObject own { { "accountId", kA } };
        // Signing out needs a session itself, so a caller without one gets 401 and not an empty
        // success. The repeated sign-out further down gets the same.
        QCOMPARE(code(call("account", "Logout", {}, {})), 401);
        QCOMPARE(code(call("account", "Logout", {}, leaving)), 0);
        QCOMPARE(code(call("account", "GetDetailedInfo", own, leaving)), 401);
        QCOMPARE(code(call("account", "GetDetailedInfo", own, before)), 401);
        QCOMPARE(code(call("account", "Logout", {}, leaving)), 401);
        QCOMPARE(code(call("account", "GetDetailedInfo", own, staying)), 0);
        // The client's own sessions are gone after the sign-out, so the other machine's session
        // serves as A's from here on.
        m_a = staying;
    }

    // The client names its program: a sign-in of the same program replaces the session it held
    // once the new one is used.
    void theClientsSignInsReplaceItsSession()
    {
        const QByteArray first = tokenAuthorization(login("a", md5("pa")));
        const QByteArray second = tokenAuthorization(login("a", md5("pa")));
        const QJsonObject own { { "accountId", kA } };
        // The order of these three calls is the test. The first session still works after the
        // second sign-in, and only the use of the second ends it, so a client that never received
        // the new token is not locked out.
        QCOMPARE(code(call("account", "GetDetailedInfo", own, first)), 0);
        QCOMPARE(code(call("account", "GetDetailedInfo", own, second)), 0);
        QCOMPARE(code(call("account", "GetDetailedInfo", own, first)), 401);
        // Read from the request the emulator recorded. The value must parse as a UUID that is not
        // null, so a missing or empty header fails here.
        const QByteArray client = m_sim->requests("account", "Login").last().header("X-Velmora-Client");
        QCOMPARE(QUuid::fromString(QString::fromLatin1(client)).isNull(), false);
        m_a = second;
    }

    void aSeedIsAllOrNothing()
    {
        // Neither listens nor gets a client: seeding and counting work on the emulator's store
        // directly.
        cloudsim::CloudSim fresh;
        QString error;
        // The first account is valid and only the second names an organisation that does not
        // exist. If accounts were stored one by one, "x" would be left behind and the count would
        // be 1.
        const QJsonObject seed { { "accounts",
            QJsonArray { QJsonObject { { "name", "x" }, { "password", "px" } },
                QJsonObject { { "name", "y" }, { "password", "py" },
                    { "organizations", QJsonArray { QJsonObject { { "name", "不存在" } } } } } } } };
        QVERIFY(!cloudsim::seedAccounts(fresh, seed, &error));
        QVERIFY2(error.contains("不存在"), qPrintable(error));
        QCOMPARE(cloudsim::accountCount(fresh), 0);
        // An account without a password is refused as well, on a store that the failed seed before
        // it left empty.
        QVERIFY(!cloudsim::seedAccounts(
            fresh, { { "accounts", QJsonArray { QJsonObject { { "name", "z" } } } } }, &error));
        QCOMPARE(cloudsim::accountCount(fresh), 0);
    }
};

// Provides an application object without a GUI, whose event loop the waits in the cases need in
// order to send requests and receive answers.
QTEST_GUILESS_MAIN(TestCloudSimAccounts)
#include "tst_cloudsimaccounts.moc"
