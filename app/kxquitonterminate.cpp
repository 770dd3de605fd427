/*
 * Turns a signal into an ordinary event: the handler writes one byte to the first socket, and the
 * notifier watching the second drains it and quits the application.
 */
#include "app/kxquitonterminate.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_pair[2] = { -1, -1 };
constexpr int kSignals[] = { SIGTERM, SIGINT, SIGHUP };

void onSignal(int)
{
    const char byte = 1;
    (void)!::write(g_pair[0], &byte, 1);
}
} // namespace

KxQuitOnTerminate::KxQuitOnTerminate(QObject* parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pair) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pair[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [] {
        char bytes[16];
        // The sockets are non-blocking, so this ends once empty; leftover bytes would fire the
        // notifier again.
        while (::read(g_pair[1], bytes, sizeof bytes) > 0) { }
        QCoreApplication::quit();
    });
    struct sigaction action { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : kSignals)
        ::sigaction(sig, &action, nullptr);
}

KxQuitOnTerminate::~KxQuitOnTerminate()
{
    if (g_pair[0] < 0)
        return;
    // Default handling returns before the sockets close, so a late signal cannot write to a closed
    // descriptor.
    for (int sig : kSignals)
        ::signal(sig, SIG_DFL);
    delete m_notifier;
    ::close(g_pair[0]);
    ::close(g_pair[1]);
    g_pair[0] = g_pair[1] = -1;
}
