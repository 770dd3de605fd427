-- The template of every account's database. The program copies the built qkuser.db once per
-- account and never creates or alters a table itself, so every table of the per-account
-- database is declared here. Times that the program formats itself are text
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
