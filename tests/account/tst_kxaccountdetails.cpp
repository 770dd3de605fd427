// The account details file is Qt's binary JSON, which Qt 5.15 keeps only as a deprecated API.
#undef QT_DISABLE_DEPRECATED_BEFORE
// Must precede the includes: Qt's headers read it when they decide whether to declare
// toBinaryData() and fromBinaryData(), which the two helpers below call.
#define QT_DISABLE_DEPRECATED_BEFORE 0x050E00

#include "account/kxaccountdetails.h"
#include "account/kxmemberlist.h"
#include "account/kxorganizelist.h"
#include "account/kxpasswordprotector.h"
#include "support/testsupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

// Without a push and pop around it, this holds for the rest of the file.
QT_WARNING_DISABLE_DEPRECATED

namespace {
// Lets a test write a details file that Save() would not produce, such as one with a clear
// password.
QByteArray binaryJson(const QJsonObject& object)
{
    return QJsonDocument(object).toBinaryData();
}
// Reads the file without KxAccountDetails, so a test can check the stored keys themselves.
QJsonObject savedObject()
{
    return QJsonDocument::fromBinaryData(
        TestSupport::readFile(KxAccountDetails::filePath()), QJsonDocument::Validate)
        .object();
}

KxOrganizeUiItemPtr organisation(const QString& name, const QUuid& guid)
{
    auto item = KxOrganizeUiItemPtr::create();
    item->setOrganizeGuid(guid);
    item->setOrganizeName(name);
    return item;
}

// One spy per change signal of the stored properties (all but portraitUrl).
std::vector<std::unique_ptr<QSignalSpy>> spyOnStoredProperties(QObject* object)
{
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    const QMetaObject* meta = object->metaObject();
    // Starting at propertyOffset() leaves out what the base classes declare, such as objectName.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.hasNotifySignal() && QByteArray(property.name()) != "portraitUrl") {
            // QSignalSpy takes the text the SIGNAL() macro makes, which is the signature with a
            // "2" in front: a signal x() becomes "2x()".
            const QByteArray signal = '2' + property.notifySignal().methodSignature();
            // A spy is a QObject and can be neither copied nor moved, so the vector holds
            // pointers.
            spies.push_back(std::make_unique<QSignalSpy>(object, signal.constData()));
        }
    }
    return spies;
}

int emissions(const std::vector<std::unique_ptr<QSignalSpy>>& spies)
{
    int total = 0;
    for (const auto& spy : spies)
        total += spy->count();
    return total;
}
} // namespace

class TestKxAccountDetails : public QObject {
    Q_OBJECT
private:
    // The one instance of the process, shared by all tests here; init() is what separates them.
    KxAccountDetails* details = KxAccountDetails::instance();
    TestSupport::WarningRecorder warnings;

    // Gives the stored properties values that differ from the defaults, which
    // readingTheSameFileTwiceSignalsOnce() depends on: a value equal to its default would send no
    // signal on loading. Text beyond ASCII and a birthday with milliseconds show up a lossy
    // conversion.
    void fill()
    {
        details->setAccount("teacher01");
        details->setPassword("pa55-word-秘密");
        details->setAccountId(4711);
        details->setRealName("王老师");
        details->setSex("女");
        details->setBirthday(QDateTime(QDate(1985, 3, 4), QTime(5, 6, 7, 890)));
        details->setIsPrivate(true);
        details->setEmail("wang@example.org");
        details->setSubject("数学");
        details->setAbout("about me");
        details->setIsMobilePhoneBinding(true);
        details->setMobilePhoneNumber("13800000000");
        details->setSkipLogin(true);
        details->setRememberAccountDetails(true);
        details->setStage("初中");
        details->setSeniorityAge(12);
        details->setTitle("一级教师");
        details->setCurrentOrganizeGuid(QUuid("{a4a0a6b2-7f54-4bd5-8d1b-6b3b1f6a0c01}"));
        // Cleared first, so the list holds exactly one organisation however often fill() runs; the
        // row counts of 1 below rely on it.
        details->organizeList()->Clear();
        details->organizeList()->Append(
            organisation("实验中学", QUuid("{a4a0a6b2-7f54-4bd5-8d1b-6b3b1f6a0c01}")));
    }

    QVariantMap storedProperties() const
    {
        QVariantMap values;
        const QMetaObject* meta = details->metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            // Going through the meta-object takes in a newly added property without a change here.
            // Read-only properties are left out, and portraitUrl is checked by itself where it
            // matters.
            if (property.isWritable() && QByteArray(property.name()) != "portraitUrl")
                values.insert(property.name(), property.read(details));
        }
        return values;
    }

private slots:
    void init()
    {
        QFile::remove(KxAccountDetails::filePath());
        // Without the key file, a password sealed by an earlier test can no longer be opened and
        // the next save needs a new key.
        QFile::remove(KxPasswordProtector::defaultKeyFile());
        // The empty array is needed to clear the organisations; an object without "organizeInfo"
        // would leave them in the list.
        details->FromJson(QJsonObject { { "organizeInfo", QJsonArray() } });
        // Comes last, so that warnings from the reset itself are not charged to the test.
        warnings.clear();
    }

    // Runs after each test and each data row: a recorded warning fails it, so even damaged files
    // and lost keys must be handled without one.
    void cleanup() { QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join('\n'))); }

    void everyStoredPropertySurvivesTheFile()
    {
        fill();
        details->setPortraitUrl(QUrl("http://example.org/p.png"));
        const QVariantMap before = storedProperties();
        QVERIFY(details->Save());

        // Empties the instance, and the two checks after it prove that, so whatever is found after
        // Load() came from the file.
        details->FromJson(QJsonObject { { "organizeInfo", QJsonArray() } });
        QCOMPARE(details->account(), QString());
        QCOMPARE(details->organizeList()->rowCount(), 0);

        QVERIFY(details->Load());
        const QVariantMap after = storedProperties();
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
        // Checked apart from the loop so that a loss of the milliseconds is named plainly.
        QCOMPARE(details->birthday().time().msec(), 890);
        QCOMPARE(details->portraitUrl(), QUrl("http://example.org/p.png"));
        QCOMPARE(details->organizeList()->rowCount(), 1);
        QCOMPARE(details->organizeList()->items().at(0)->organizeName(), QString("实验中学"));
    }

    void defaultsInTheirFileForm()
    {
        const QJsonObject object = details->ToJson();
        // A null id is written as its full text of zeros, while an unset birthday and password
        // become empty text.
        QCOMPARE(object.value("currentOrganizeGuid").toString(),
            QString("{00000000-0000-0000-0000-000000000000}"));
        QCOMPARE(object.value("birthday_").toString(), QString());
        QCOMPARE(object.value("protectedPassword").toString(), QString());
        QVERIFY(!object.contains("password"));
        QVERIFY(object.value("organizeInfo").isArray());

        // The way back must give a null id and an invalid date again, not some real date made from
        // the empty text.
        details->FromJson(object);
        QVERIFY(details->currentOrganizeGuid().isNull());
        QVERIFY(!details->birthday().isValid());
    }

    void readingTheSameFileTwiceSignalsOnce()
    {
        fill();
        QVERIFY(details->Save());
        // Back to the defaults, so the following Load() changes every stored value.
        details->FromJson(QJsonObject());
        auto spies = spyOnStoredProperties(details);
        // The 18 values fill() sets one by one. A new property with a change signal raises this
        // number and then needs a value in fill() too.
        QCOMPARE(int(spies.size()), 18);
        QVERIFY(details->Load());
        for (auto& spy : spies)
            QVERIFY2(spy->count() == 1, spy->signal().constData());
        for (auto& spy : spies)
            spy->clear();
        QVERIFY(details->Load());
        // The second Load() brings equal values, and equal values must not signal.
        QCOMPARE(emissions(spies), 0);
    }

    void legacyClearPasswordIsReadAndReplaced()
    {
        // The file has the clear "password" key and no "protectedPassword". rememberAccountDetails
        // has to be true, as otherwise Save() would store no password at all.
        QVERIFY(TestSupport::writeFile(KxAccountDetails::filePath(),
            binaryJson({ { "account", "old" }, { "password", "legacy-secret" },
                { "rememberAccountDetails", true }, { "skipLogin", true } })));
        QVERIFY(details->Load());
        QCOMPARE(details->password(), QString("legacy-secret"));

        QVERIFY(details->Save());
        const QJsonObject saved = savedObject();
        QVERIFY(!saved.contains("password"));
        QVERIFY(!saved.value("protectedPassword").toString().isEmpty());
        // Searches the raw bytes, since the text could be left somewhere other than under the
        // "password" key.
        QVERIFY(!TestSupport::readFile(KxAccountDetails::filePath()).contains("legacy-secret"));

        // Emptied in memory, so the value read next can only come from the sealed text.
        details->setPassword(QString());
        QVERIFY(details->Load());
        QCOMPARE(details->password(), QString("legacy-secret"));
    }

    void savedBytesNeverHoldThePassword_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("remember");
        QTest::newRow("remembered, ASCII") << "correct horse battery" << true;
        QTest::newRow("remembered, Chinese") << "我的密码很长" << true;
        QTest::newRow("not remembered") << "correct horse battery" << false;
    }

    void savedBytesNeverHoldThePassword()
    {
        QFETCH(QString, password);
        QFETCH(bool, remember);
        details->setPassword(password);
        details->setRememberAccountDetails(remember);
        QVERIFY(details->Save());

        const QByteArray bytes = TestSupport::readFile(KxAccountDetails::filePath());
        // The password's UTF-16 bytes, two for each code unit: binary JSON stores text in this
        // form when it does not fit Latin-1. "我的密码很长" has 6 units and so gives 12 bytes.
        const QByteArray utf16(reinterpret_cast<const char*>(password.utf16()), password.size() * 2);
        for (const QByteArray& form :
            { password.toUtf8(), utf16, password.toUtf8().toBase64(), password.toLatin1() })
            QVERIFY(!bytes.contains(form));
        const QString sealed = savedObject().value("protectedPassword").toString();
        // Sealed text is there exactly when the password is to be remembered; without this, the
        // search above would also pass if nothing were ever stored.
        QCOMPARE(sealed.isEmpty(), !remember);

        details->setPassword(QString());
        QVERIFY(details->Load());
        QCOMPARE(details->password(), remember ? password : QString());
    }

    void sealedPasswordThatDoesNotOpenReadsEmpty_data()
    {
        // Each row spoils one thing after a good save: the key's content, its presence, its
        // permissions, or the sealed text in two ways.
        QTest::addColumn<QString>("change");
        QTest::newRow("another user's key") << "key";
        QTest::newRow("key lost") << "nokey";
        QTest::newRow("key readable by others") << "keymode";
        QTest::newRow("sealed text changed") << "text";
        QTest::newRow("not base64") << "garbage";
    }

    void sealedPasswordThatDoesNotOpenReadsEmpty()
    {
        QFETCH(QString, change);
        details->setPassword("s3cret");
        details->setRememberAccountDetails(true);
        QVERIFY(details->Save());
        const QString keyFile = KxPasswordProtector::defaultKeyFile();
        QJsonObject saved = savedObject();
        if (change == "key") {
            // The size is right and the next line sets the permissions the program itself uses, so
            // only the key's content can be the reason for refusal.
            QVERIFY(TestSupport::writeFile(keyFile, QByteArray(32, '\x42')));
            QVERIFY(QFile::setPermissions(keyFile, QFile::ReadOwner | QFile::WriteOwner));
        } else if (change == "nokey") {
            QVERIFY(QFile::remove(keyFile));
        } else if (change == "keymode") {
            // The key is still the right one; being readable by others must be enough for it not
            // to be used.
            QVERIFY(QFile::setPermissions(keyFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        } else {
            QString text = saved.value("protectedPassword").toString();
            // Replaces the character at index 30 by a different one: "A" becomes "B", anything
            // else becomes "A". The text keeps its length and its base64 alphabet, so it still
            // decodes and must be refused for its content.
            text = change == "text" ? QString(text).replace(30, 1, text.at(30) == 'A' ? 'B' : 'A')
                                    : "%%not base64%%";
            saved.insert("protectedPassword", text);
            QVERIFY(TestSupport::writeFile(KxAccountDetails::filePath(), binaryJson(saved)));
        }
        // A password that cannot be opened does not make the load fail; it only reads as empty.
        QVERIFY(details->Load());
        QCOMPARE(details->password(), QString());
        QCOMPARE(details->account(), QString());
    }

    void corruptFileGivesDefaultsAndKeepsTheLists()
    {
        fill();
        details->setPortraitUrl(QUrl("http://example.org/p.png"));
        // The text begins with "qbjs", the tag of binary JSON, but what follows is no valid
        // document.
        QVERIFY(TestSupport::writeFile(KxAccountDetails::filePath(), "qbjs not really binary json"));
        // A file that is there but unreadable counts as loaded, with every value at its default;
        // only a missing file gives false, as the next test shows.
        QVERIFY(details->Load());
        QCOMPARE(details->account(), QString());
        QCOMPARE(details->accountId(), 0);
        QCOMPARE(details->skipLogin(), false);
        QVERIFY(details->currentOrganizeGuid().isNull());
        QVERIFY(!details->birthday().isValid());
        // The damaged file brings no "organizeInfo" array, so the organisation from fill() stays.
        QCOMPARE(details->organizeList()->rowCount(), 1);
    }

    void missingFileChangesNothing()
    {
        fill();
        // False means that nothing was touched, so the caller keeps the values it had.
        QVERIFY(!details->Load());
        QCOMPARE(details->account(), QString("teacher01"));
    }

    void organizeInfoReplacesTheListOnlyWhenAnArray()
    {
        fill();
        // A value of the wrong type is treated like a missing one: both leave the row in place.
        // Only an array replaces the list, and an empty array empties it.
        details->FromJson(QJsonObject { { "organizeInfo", "not a list" } });
        QCOMPARE(details->organizeList()->rowCount(), 1);
        details->FromJson(QJsonObject());
        QCOMPARE(details->organizeList()->rowCount(), 1);
        details->FromJson(QJsonObject { { "organizeInfo", QJsonArray() } });
        QCOMPARE(details->organizeList()->rowCount(), 0);
    }

    void filesAreTheOwnersOnly()
    {
        details->setPassword("x");
        // Needed for the key file to be made and used, as a password that is not remembered is not
        // sealed.
        details->setRememberAccountDetails(true);
        QVERIFY(details->Save());
        const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
        // QFile::permissions() may also report the flags for the current user, such as ReadUser,
        // so only the owner, group and other bits are compared.
        const auto mask = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFile::permissions(KxAccountDetails::filePath()) & mask, ownerOnly);
        QCOMPARE(QFile::permissions(KxPasswordProtector::defaultKeyFile()) & mask, ownerOnly);
        // The key is 32 bytes, the same length as the foreign key written in
        // sealedPasswordThatDoesNotOpenReadsEmpty().
        QCOMPARE(QFileInfo(KxPasswordProtector::defaultKeyFile()).size(), 32);
        // A second save reuses the key: the first sealed value still opens.
        QVERIFY(details->Save());
        QVERIFY(details->Load());
        QCOMPARE(details->password(), QString("x"));
    }

    void listsBelongToTheDetails()
    {
        // As children, the lists are destroyed with the details; other code must not delete them.
        QCOMPARE(details->organizeList()->parent(), details);
        QCOMPARE(details->selectedMemberList()->parent(), details);
        QCOMPARE(details->searchOrganizeList()->parent(), details);
        // Two separate lists, so that filling in search results leaves the account's own
        // organisations alone.
        QVERIFY(details->organizeList() != details->searchOrganizeList());
        QCOMPARE(KxAccountDetails::instance(), details);
    }
};

QTEST_MAIN(TestKxAccountDetails)
#include "tst_kxaccountdetails.moc"
