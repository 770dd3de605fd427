#pragma once

#include "slidegrab/officeprofile.h"
#include "slidegrab/profilelock.h"

#include <QString>

// Chooses the profile one conversion runs on, and holds it while the object lives.
//
// The warm profile (OfficeProfile::warmPath) when no other conversion, of this process or another,
// holds its lock; otherwise, or when the warm one cannot be made private, a fresh profile in the
// conversion's work folder, which goes with that folder. Two offices never share a profile, and no
// conversion waits for another.
class ProfileChoice {
public:
    explicit ProfileChoice(const QString& workDir);

    // False when not even the fresh profile could be prepared; no converter may run then.
    bool isReady() const { return m_ready; }
    bool isWarm() const { return m_warm; }
    const OfficeProfile& profile() const { return m_profile; }
    // The descriptor of the warm profile's lock, for the converter to inherit, so that the profile
    // stays held while a converter on it lives, also one that outlives its caller (killed with
    // kill -9, say); -1 for a fresh profile.
    int lockDescriptor() const { return m_warm ? m_lock.descriptor() : -1; }

    // After a converter that did not end cleanly: a warm profile is removed, so that the next
    // conversion does not start on what a killed office left half written.
    void converterFailed() const;

private:
    ProfileLock m_lock; // declared first: released last, after the profile is done with
    OfficeProfile m_profile;
    bool m_warm = false;
    bool m_ready = false;
};
