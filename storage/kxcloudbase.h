#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

// The one rule of every merge and upload of an item that lives both here and in the cloud (a
// lesson, a template, a finished record): this copy, the cloud's version it was last in step with
// (its base: the cloud's update time of that version), and the cloud's version now.
//
// The cloud changes an item's update time on every write, so a cloud version whose time is later
// than the base was written somewhere else after this copy last took or sent it. Work that was
// saved here and not sent then meets work of another place: neither may replace the other, both
// are kept (the cloud's under the item's id and name, this copy's as a second item named by
// keptCopyName). An item the cloud withdrew while this copy holds unsent work stays here, marked
// as deleted in the cloud. Plain data, any thread.
class KxCloudBase {
public:
    enum class Verdict {
        TakeCloud, // nothing unsent here: the cloud's version replaces this copy
        KeepLocal, // unsent here, the cloud unchanged since the base: this copy stays, to be sent
        KeepBoth, // unsent here and changed in the cloud since the base: both are kept
        DeletedInCloud, // unsent here, withdrawn in the cloud: this copy stays, marked
        Drop, // nothing unsent here, withdrawn in the cloud: this copy goes too
    };

    // localChanged: this copy holds work saved here and not sent. base: the cloud's update time
    // this copy was last in step with; invalid when unknown (then any cloud version counts as
    // changed: an unknown base never lets unsent work overwrite the cloud, nor the cloud it).
    static Verdict judge(
        bool localChanged, const QDateTime& base, bool cloudAvailable, const QDateTime& cloudTime);
    // Whether the cloud's version was written since the base.
    static bool changedSince(const QDateTime& base, const QDateTime& cloudTime);
    // A finished record: the cloud keeps one per lesson and account, and its version is the record
    // archive it names. The record here was last in step with baseFile (the archive this device
    // sent or unpacked last; null when unknown). Whether the cloud's record is another one: then it
    // was finished elsewhere, and a finished record here that has not been sent meets it as
    // unsent work meets a changed lesson (both are kept). A cloud without a record has nothing
    // to lose.
    static bool recordChangedSince(const QUuid& baseFile, const QUuid& cloudFile);
    // The verdict of a lesson whose copy here holds a finished record (the lesson's verdict as
    // judge gives it): unsent work that the cloud did not change since its base is still kept
    // beside the cloud's version when the cloud's record changed since the record's base.
    static Verdict judgeRecord(Verdict lesson, const QUuid& baseFile, const QUuid& cloudFile);
    // The same, where sentFile is a record archive this device asked the cloud to register (its
    // answer may have been lost): a cloud that names it holds this device's own record.
    static Verdict judgeRecord(
        Verdict lesson, const QUuid& baseFile, const QUuid& sentFile, const QUuid& cloudFile);
    // The name of this copy's work kept beside the cloud's version, so that a teacher sees which
    // is which: "<name> (本机副本 <month-day time>)". A kept copy's copy is named from the lesson's
    // own name.
    static QString keptCopyName(const QString& name, const QDateTime& when = QDateTime::currentDateTime());
    // The words a teacher reads where the interface tells what became of this copy.
    static QString keptCopyNote(const QString& keptName);
    static QString deletedInCloudNote();
    // The same words of a template (an activity or evaluation set, a seating chart), whose work
    // goes up at its next save.
    static QString templateDeletedInCloudNote();
};
