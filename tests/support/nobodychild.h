#pragma once

#include <QString>

#include <sys/types.h>

// Forks a child process that becomes the user "nobody", as another local user's program: in the
// child every descriptor but keep is closed and the user is changed before this returns 0 there
// (a child that cannot change its user ends with exit code 2). In the parent it returns the
// child's id, with the child's user id in uid; -1 with the reason when it cannot (not root, no
// user "nobody", no fork). After the fork the child makes only system calls, as after any fork
// of a threaded process.
pid_t forkAsNobody(int keep, uid_t* uid, QString* why);
