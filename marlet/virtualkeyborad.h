#pragma once

#include "marlet/marletexport.h"

// Shows and hides the touch keyboard, Debian's onboard. Both run on the caller's thread, keep no
// state and never throw.
//
// Settings, read at every call from the application's QSettings (group "marlet"):
//   "keyboardProgram"    the keyboard program, started detached (default "onboard");
//   "keyboardArguments"  its arguments, a list (default none);
//   "hideService", "hidePath", "hideInterface"
//                        the keyboard's D-Bus service, object and interface on the session bus
//                        (defaults "org.onboard.Onboard", "/org/onboard/Onboard/Keyboard",
//                        "org.onboard.Onboard.Keyboard"), which has the property "Visible" and
//                        the method "Hide".
namespace virtualkeyborad {

// Starts the keyboard program. A program that cannot be started leaves one line in the day's
// failure log ("<data location>/log/virtualkeyborad/yyyy_MM_dd_Virtualkeyborad.log"); nothing
// else reports it. Always returns true.
MARLET_EXPORT bool Show();

// Asks a running keyboard that is visible to hide; does nothing when no keyboard is on the
// session bus or it is hidden already. Waits at most a second for the keyboard's answer to
// whether it is visible; the hide request itself is not waited for. Always returns false.
MARLET_EXPORT bool Hide();

} // namespace virtualkeyborad
