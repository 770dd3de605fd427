#pragma once

#include <QtGlobal>

// A stranger that floods the emulator from a process of its own: `count` connections to the port
// on the loopback that say nothing, each opened again at once when the emulator drops it. Far
// cheaper per connection than what the emulator does to take one: with more of them than its
// table holds, every newcomer it takes drops another, which is back in the queue of connections
// not yet accepted at once. Prints "flooding" once every connection was begun, then runs until
// killed or its parent ends.
int runStrangerFlood(quint16 port, int count);
