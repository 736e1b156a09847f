// SPDX-License-Identifier: MIT
#include "platform/qt/process_ending.hpp"

#include "platform/x11/display_gone.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QString>
#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace keyloom {
namespace {

// The write end is used by the signal handlers, on whichever thread the signal lands.
int signal_pipe[2] = {-1, -1};

extern "C" void on_signal(int number) {
    // Nothing else is safe in a signal handler; the GUI thread does the rest.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = write(signal_pipe[1], &byte, 1);
    errno = saved;
}

int exit_status_for(int number) {
    return number == SIGINT || number == SIGQUIT ? 128 + number : 0;
}

extern "C" void exit_now(int status, void*) {
    std::fflush(nullptr);
    _exit(status);
}

QtMessageHandler qt_handler = nullptr;

void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && text.startsWith(QLatin1String("The X11 connection broke")))
        end_for_display_gone();
    qt_handler(type, context, text);
}

} // namespace

void end_event_loop_on_signals() {
    if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier =
        new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [notifier] {
        unsigned char number = 0;
        if (read(signal_pipe[0], &number, 1) != 1)
            return;
        notifier->setEnabled(false);
        // Ends every event loop, an error box's too.
        QCoreApplication::exit(exit_status_for(number));
    });
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT})
        sigaction(number, &action, nullptr);
}

void end_at_once_from_here_on() {
    // Handlers run last registered first: this one comes before every destructor registered
    // during start-up.
    on_exit(exit_now, nullptr);
    // Only Qt's X11 plugin has an X connection to lose.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        qt_handler = qInstallMessageHandler(on_qt_message);
}

} // namespace keyloom
