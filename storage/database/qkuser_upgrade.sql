-- Tables added to the account database after its first release. The template is built from
-- qkuser.sql followed by this file; the program also runs this file on every account database it
-- opens, so that a database copied from an older template gains them. Every statement must be
-- harmless to run again (IF NOT EXISTS) and hold no semicolon but the one that ends it; comment
-- lines begin with two dashes.

-- System messages of the account, merged from the cloud's message pages. Id, AppendGuid: braced
-- GUID text; UpdateTime: the driver's date-time text of the cloud's time; IsFlag: the driver's
-- boolean (0 or 1).
CREATE TABLE IF NOT EXISTS KxMessage (
    Id TEXT NOT NULL PRIMARY KEY,
    Title TEXT,
    Type INTEGER,
    Content TEXT,
    AppendGuid TEXT,
    AppendId INTEGER,
    ResourceCategory INTEGER,
    IsFlag INTEGER NOT NULL DEFAULT 0,
    UpdateTime TEXT
);
CREATE INDEX IF NOT EXISTS KxMessage_ByUpdateTime ON KxMessage (UpdateTime);

-- Lessons deleted here whose withdrawal from the cloud has not been answered yet (KxLessonWithdrawals).
-- Id: braced GUID text of the lesson.
CREATE TABLE IF NOT EXISTS KxLessonWithdrawal (
    Id TEXT NOT NULL PRIMARY KEY
);

-- The cloud's version each local item was last in step with (KxCloudBase, KxCloudBaseRows): Kind
-- names the table of the item ("course" for KxCourse), Id its braced GUID text, BaseTime the
-- cloud's update time of that version in milliseconds since the epoch. DeletedInCloud: the cloud
-- withdrew the item while it held unsent work here. Sent: the compact JSON of the fields this
-- device last registered in the cloud, so that its own write is known again when the answer that
-- would have told its time was lost. An item without a row has an unknown base; a lesson's then
-- reads as its UpdateDateTime, the cloud's time of its last merge.
CREATE TABLE IF NOT EXISTS KxCloudBase (
    Kind TEXT NOT NULL,
    Id TEXT NOT NULL,
    BaseTime INTEGER,
    DeletedInCloud INTEGER NOT NULL DEFAULT 0,
    Sent BLOB,
    PRIMARY KEY (Kind, Id)
);

-- Templates (activity and evaluation sets, seating charts) saved here whose work the cloud has not
-- taken yet (KxTemplateCloudState). Id: braced GUID text of the template; OnlyInHere: the cloud
-- has never had the id (a copy kept beside the cloud's version, or a set added anew).
CREATE TABLE IF NOT EXISTS KxTemplateUnsent (
    Id TEXT NOT NULL PRIMARY KEY,
    OnlyInHere INTEGER NOT NULL DEFAULT 0
);

-- One-off steps over the data an earlier version left (KxLessonUpgrade): a row per step that ran
-- to its end. Name: the step's name; DoneAt: when it ended, text.
CREATE TABLE IF NOT EXISTS KxUpgradeStep (
    Name TEXT NOT NULL PRIMARY KEY,
    DoneAt TEXT
);
