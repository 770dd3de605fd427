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
