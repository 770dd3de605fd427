#pragma once

// Local time conversions ask the C library for the zone. With TZ unset, the library looks at
// /etc/localtime again on every conversion, one file-system call each time, and a long list of
// lessons or templates spent most of its loading there. Naming the system's zone file in TZ once
// at start-up makes the library read it once. The zone stays the system's; a change of the
// system's zone while the program runs shows from its next start. TZ set by the user is kept.
class KxSystemZone {
public:
    KxSystemZone() = delete;

    // Call first in main, before any thread starts.
    static void readOnce();
};
