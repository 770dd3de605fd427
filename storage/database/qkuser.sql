-- The template of every account's database. The program copies the built qkuser.db once per
-- account and creates no table itself, except those of qkuser_upgrade.sql (tables added later,
-- which the template also holds), so every other table of the per-account database is declared
-- here. Times that the program formats itself are text
-- "yyyy-MM-dd HH:mm:ss.zzz"; ids are braced GUID text.

-- Synchronisation windows: one row per time window fetched completely from the cloud, per
-- updater key.
CREATE TABLE KxUserSynRecord (
    SynRecordID TEXT NOT NULL PRIMARY KEY,
    SynBeginTime TEXT NOT NULL,
    SynEndTime TEXT NOT NULL,
    SynMethodName TEXT NOT NULL
);
CREATE INDEX KxUserSynRecord_ByMethod ON KxUserSynRecord (SynMethodName, SynBeginTime);

-- Templates of the account, one table per kind: evaluation indicator sets, seating charts,
-- activity indicator sets. Rows saved by the program carry text times and the compact JSON
-- bytes of the document; rows merged from the cloud carry the driver's date-time text and the
-- cloud's contents text. IsDefault is written only when a template becomes or stops being the
-- default; rows inserted without it are not default.
CREATE TABLE KxEvaluateIndicator (
    Id TEXT NOT NULL PRIMARY KEY,
    Name TEXT,
    CreatorName TEXT,
    Content BLOB,
    CreateDateTime TEXT,
    UpdateDateTime TEXT,
    IsDefault INTEGER NOT NULL DEFAULT 0,
    Level INTEGER NOT NULL DEFAULT 3
);
CREATE TABLE KxSeatsTable (
    Id TEXT NOT NULL PRIMARY KEY,
    Name TEXT,
    CreatorName TEXT,
    Content BLOB,
    CreateDateTime TEXT,
    UpdateDateTime TEXT,
    IsDefault INTEGER NOT NULL DEFAULT 0,
    Level INTEGER NOT NULL DEFAULT 3
);
CREATE TABLE KxActivityIndicator (
    Id TEXT NOT NULL PRIMARY KEY,
    Name TEXT,
    CreatorName TEXT,
    Content BLOB,
    CreateDateTime TEXT,
    UpdateDateTime TEXT,
    IsDefault INTEGER NOT NULL DEFAULT 0,
    Level INTEGER NOT NULL DEFAULT 3
);
-- The account's one segment indicator set, replaced whole by every fetch.
CREATE TABLE KxSegmentIndicator (
    Id TEXT NOT NULL PRIMARY KEY,
    Name TEXT,
    CreatorName TEXT,
    Content BLOB,
    CreateDateTime TEXT,
    UpdateDateTime TEXT
);

-- Lessons: one row per lesson. CourseType, LearnStage and Subject hold the Chinese labels.
CREATE TABLE KxCourse (
    Id TEXT NOT NULL PRIMARY KEY,
    AsOpenClass INTEGER NOT NULL DEFAULT 0,
    Name TEXT,
    CourseDateTime TEXT,
    ClassName TEXT,
    CourseType TEXT,
    CreateDateTime TEXT,
    CreatorId INTEGER,
    CreatorName TEXT,
    IsFavorite INTEGER NOT NULL DEFAULT 0,
    LearnStage TEXT,
    NeedUpload INTEGER NOT NULL DEFAULT 0,
    OnlyInHere INTEGER NOT NULL DEFAULT 0,
    Remark TEXT,
    SchoolName TEXT,
    Subject TEXT,
    TeacherName TEXT,
    UpdateDateTime TEXT
);

-- Lesson records: one row per lesson and creator, looked up by (CourseGuid, CreatorId) or by
-- CourseGuid. Neither RecordId nor (CourseGuid, CreatorId) is unique: the lesson-list merge adds
-- a row beside an older one when the cloud gives a record a new id.
CREATE TABLE KxCourseRecord (
    RecordId TEXT,
    CourseGuid TEXT NOT NULL,
    CreatorId INTEGER,
    MaterialFileGuid TEXT,
    MaterialContentSpec BLOB,
    RecordFileGuid TEXT,
    RecordName TEXT,
    RecordCreateDateTime TEXT,
    RecordUpdateDateTime TEXT,
    IsPrivate INTEGER NOT NULL DEFAULT 0,
    IsFinish INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX KxCourseRecord_ByCourse ON KxCourseRecord (CourseGuid, CreatorId);
