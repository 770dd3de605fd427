#pragma once

#include <QString>

// A LibreOffice user profile folder that the converter runs on, never the user's own profile.
//
// Before every conversion prepare() makes the folder private to the user and sets the profile's
// macro settings so that no macro runs, whatever a document carries or an earlier run left in the
// profile: macro execution off, the highest macro security level and no trusted locations or
// authors. Everything else the office keeps in the profile stays, so that a kept profile starts
// warm.
class OfficeProfile {
public:
    explicit OfficeProfile(QString path);

    // The profile kept between conversions: "slidegrab/office-profile" in the application's cache
    // folder; empty when there is no cache folder. Its lock file (see ProfileLock) lies beside it,
    // never inside, so that discarding the profile leaves the lock in place.
    static QString warmPath();
    static QString lockPathOf(const QString& profilePath);

    const QString& path() const { return m_path; }

    // Creates the folder when missing (mode 0700) and writes the macro settings. False when the
    // folder cannot be made, is not a directory of the user's own (a link, say), or the settings
    // cannot be written; the profile must not be used then.
    bool prepare() const;

    // Whether the profile's settings file holds the macro settings that prepare() writes and no
    // other macro setting (no trusted location or author, no lower level). An office started on
    // the profile keeps what it read at its start; this tells whether a new one would read the same.
    bool macroSettingsHold() const;

    // Removes the profile with everything in it (after a converter that was killed or crashed may
    // have left it half written); the next conversion starts a fresh one.
    void discard() const;

private:
    bool makePrivateFolder(const QString& folder) const;
    bool writeMacroSettings() const;

    QString m_path;
};
