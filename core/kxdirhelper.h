#pragma once

#include <QFileDevice>
#include <QJsonDocument>
#include <QObject>
#include <QString>
#include <QUuid>

// Builds every path of the per-user data and of a lesson's folders, so that all parts of the
// program agree on where things lie. Every builder that returns a folder creates it (with its
// missing parents) and returns it ending in "/". The per-user data holds pupils' names, marks,
// notes and recordings: its folders are the user's alone (0700) and so are the files written into
// them (0600, privateFilePermissions()). The lesson builders put the signed-in account's id
// in the path, as it stands at the time of the call; the account details hand it over whenever it
// changes. Any thread may call.
class KxDirHelper : public QObject {
    Q_OBJECT
public:
    KxDirHelper() = delete;

    // Roots. The data folder is Qt's writable per-user data location (no trailing separator);
    // the application folder is the folder of the running executable.
    static QString dataDir();
    static QString applicationDir();

    static QString confDir();
    static QString resDir();
    static QString courseDir(const QUuid& lessonId);
    static QString materialDir(const QUuid& lessonId);
    static QString recordDir(const QUuid& lessonId);
    static QString originalCoursewaresDir(const QUuid& lessonId);
    static QString activityIndicatorDir(const QUuid& lessonId);
    static QString evaluationIndicatorDir(const QUuid& lessonId);
    static QString seatsTableDir(const QUuid& lessonId);
    static QString segmentIndicatorDir(const QUuid& lessonId);
    static QString coursewaresDir(const QUuid& lessonId);
    static QString memoirDir(const QUuid& lessonId);
    static QString videoDir(const QUuid& lessonId);
    static QString audioDir(const QUuid& lessonId);
    static QString imageDir(const QUuid& lessonId);
    static QString mutidataDir(const QUuid& lessonId);

    // The names inside a lesson's record folder, spelled here alone: the finished record, the
    // record of an evaluation that has not ended, and the folder of the board data files the two
    // name.
    static QString recordFileName() { return QStringLiteral("data.json"); }
    static QString runningFileName() { return QStringLiteral("running.json"); }
    static QString boardFolderName() { return QStringLiteral("mutidata"); }

    // New temporary recording files; only their folder is created. Native separators. Empty when
    // the folder is a symbolic link (linkBelowDataDir).
    static QString tempVideoFile();
    static QString tempAudioFile();

    static QString tempImageDir();
    static QString downloaderDir();
    // The report data folder: "reportjson/" under the per-user data folder, readable by the user
    // alone (0700); the report server serves it as /reportjson/ beside the report pages.
    static QString reportJsonDir();
    static QString dumpDir();

    // Writes the document compact to folder + name + ".json" through a save file, so that a
    // crash or a full disk never leaves a truncated file. False when the file cannot be written
    // (a missing folder included); nothing is created then.
    static bool saveJson(const QString& name, const QJsonDocument& document, const QString& folder);
    // Writes the bytes to `path` in the same way; for callers that must know the exact bytes
    // written (a digest of them, say).
    static bool saveFile(const QString& path, const QByteArray& bytes);

    // Creates the folder with all missing parents when it does not exist, each of them 0700, and
    // closes the folder to others when it was made earlier with a wider mode; failures are not
    // reported.
    static void ensureDir(const QString& path);
    // The first folder from the per-user data folder (exclusive) down to `folder` (inclusive) that
    // is a symbolic link, or empty when none is. The program makes every folder below the data
    // folder itself, so a link among them was planted; the data folder and what is above it are
    // followed as the system resolves them.
    static QString linkBelowDataDir(const QString& folder);

    // Read and write for the user alone (0600): the mode of every file of pupils' data.
    static QFileDevice::Permissions privateFilePermissions()
    {
        return QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    }

    // The signed-in account's id for the lesson builders (0 until an account is set).
    static void setAccountId(int accountId);
    static int accountId();

    // For tests only: makes applicationDir() answer with the given folder (empty restores the
    // executable's folder). The product never calls it.
    static void setApplicationDirForTesting(const QString& folder);

private:
    static QString ensured(const QString& folder);
    static QString tempFile(const QString& folderName, const QString& suffix);
};
