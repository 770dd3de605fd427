/*
 * Compares the JSON entries built for a lesson's material configuration, and the document path
 * worked out from such an entry, with exact expected values. An entry names a folder in "path" and
 * a file in "name", and documentPath joins the two below the lesson's material folder. Because
 * entries are plain JSON, a path or name that leads out of the entry's own folder has to be
 * refused, which shows as an empty string.
 */
#include "core/kxdirhelper.h"
#include "lessons/kxmaterialconfig.h"

#include <QDir>
#include <QtTest>

class TestMaterialConfig : public QObject {
    Q_OBJECT
private slots:
    void entries()
    {
        // Given in capitals, expected in lower case with braces: guid and file name both come from
        // QUuid's text form, so they agree however the id was typed.
        const QUuid id("{ABCDEF01-2345-6789-ABCD-EF0123456789}");
        QCOMPARE(
            KxMaterialConfig::templateEntry(KxMaterialConfig::seatsTableKey, id, QStringLiteral("三年级")),
            (QJsonObject { { "guid", "{abcdef01-2345-6789-abcd-ef0123456789}" },
                { "name", "{abcdef01-2345-6789-abcd-ef0123456789}.json" }, { "path", "seatsTable" },
                { "seatsTableName", "三年级" } }));
        QCOMPARE(KxMaterialConfig::segmentEntry(),
            (QJsonObject { { "guid", "{0f9a3e56-8b2d-4cd9-be84-1f8036b93ad1}" },
                { "name", "{0f9a3e56-8b2d-4cd9-be84-1f8036b93ad1}.json" }, { "path", "segmentIndicator" } }));
        QCOMPARE(KxMaterialConfig::coursewareEntry(QStringLiteral("第一课.pptx")),
            (QJsonObject { { "name", "第一课.pptx" }, { "path", "originalCoursewares" } }));

        // Just one entry is set, so the other lookups show what absence gives: an empty object or
        // array.
        KxMaterialConfig config;
        config.setEntry(KxMaterialConfig::activityIndicatorKey,
            KxMaterialConfig::templateEntry(
                KxMaterialConfig::activityIndicatorKey, id, QStringLiteral("活动")));
        QCOMPARE(config.displayName(KxMaterialConfig::activityIndicatorKey), QStringLiteral("活动"));
        QCOMPARE(config.entry(KxMaterialConfig::seatsTableKey), QJsonObject());
        QCOMPARE(config.originalCoursewares(), QJsonArray());
        QCOMPARE(config.courseDetails(), QJsonObject());
    }

    void documentPath_data()
    {
        QTest::addColumn<QJsonValue>("entry");
        QTest::addColumn<QString>("expected"); // relative to the material folder; "-" refused

        const QString name = QStringLiteral("{abcdef01-2345-6789-abcd-ef0123456789}.json");
        QTest::newRow("document") << QJsonValue(QJsonObject { { "path", "seatsTable" }, { "name", name } })
                                  << QStringLiteral("seatsTable/") + name;
        // Nothing named is not a refusal: path and name are both empty, so the separator between
        // them is all that follows the material folder.
        QTest::newRow("no entry") << QJsonValue() << QStringLiteral("/");
        QTest::newRow("entry naming nothing") << QJsonValue(QJsonObject()) << QStringLiteral("/");
        QTest::newRow("parent in the name")
            << QJsonValue(QJsonObject { { "path", "seatsTable" }, { "name", "../spec.json" } }) << "-";
        QTest::newRow("absolute name")
            << QJsonValue(QJsonObject { { "path", "seatsTable" }, { "name", "/etc/passwd" } }) << "-";
        QTest::newRow("parent folder")
            << QJsonValue(QJsonObject { { "path", ".." }, { "name", "data.json" } }) << "-";
        QTest::newRow("deeper folder")
            << QJsonValue(QJsonObject { { "path", "seatsTable/../.." }, { "name", "x.json" } }) << "-";
        // Folder and name are harmless by themselves, but the entry is looked up under the seats
        // table key and must stay in that key's folder.
        QTest::newRow("another entry's folder")
            << QJsonValue(QJsonObject { { "path", "activityIndicator" }, { "name", name } }) << "-";
        QTest::newRow("folder without name") << QJsonValue(QJsonObject { { "path", "seatsTable" } }) << "-";
        QTest::newRow("backslash") << QJsonValue(
            QJsonObject { { "path", "seatsTable" }, { "name", "..\\x.json" } })
                                   << "-";
    }

    void documentPath()
    {
        QFETCH(QJsonValue, entry);
        QFETCH(QString, expected);
        const QString material = KxDirHelper::materialDir(QUuid::createUuid());
        QJsonObject top;
        // A default QJsonValue is null, so the "no entry" row leaves the key out of the object
        // instead of storing a null under it.
        if (!entry.isUndefined() && !entry.isNull())
            top.insert(KxMaterialConfig::seatsTableKey, entry);
        const QString got
            = KxMaterialConfig(top).documentPath(material, KxMaterialConfig::seatsTableKey, "test");
        if (expected == "-")
            QCOMPARE(got, QString());
        else if (expected == "/")
            QCOMPARE(got, material + QDir::separator());
        else
            QCOMPARE(got, material + expected);
    }
};

QTEST_GUILESS_MAIN(TestMaterialConfig)
#include "tst_kxmaterialconfig.moc"
