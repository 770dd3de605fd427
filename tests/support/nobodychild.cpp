/*
 * Splits off a child process and strips it of the test's descriptors and root rights before the
 * caller's code runs in it.
 */
#include "support/nobodychild.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

pid_t forkAsNobody(int keep, uid_t* uid, QString* why)
{
    if (::geteuid() != 0) {
        *why = QStringLiteral("a program of another user needs root to start");
        return -1;
    }
    // Looked up before the fork, because getpwnam() may take locks that another thread held at
    // that moment.
    const struct passwd* nobody = ::getpwnam("nobody");
    if (!nobody || nobody->pw_uid == 0) {
        *why = QStringLiteral("no user \"nobody\"");
        return -1;
    }
    const uid_t nobodyUid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const pid_t pid = ::fork();
    if (pid < 0) {
        *why = QStringLiteral("no fork");
        return -1;
    }
    if (pid > 0) {
        *uid = nobodyUid;
        return pid;
    }
    // The test's own sockets stay the test's: a listening one held here would outlive its close.
    const long open = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < open; ++fd) {
        if (fd != keep)
            ::close(fd);
    }
    // The order matters: once setuid() has given up root, the groups can no longer be changed.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(nobodyUid) != 0)
        ::_exit(2);
    return 0;
}
