// SPDX-License-Identifier: MIT
#include "platform/wayland/desktop_area.hpp"

#include "platform/linux/session.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include <mutex>
#include <utility>
#include <vector>

namespace keyloom::wayland {

namespace {

std::mutex area_mutex;
std::optional<desktop_rect> area;                                // under area_mutex
std::vector<std::function<void(const desktop_rect&)>> followers; // under area_mutex

// GUI thread.
void read_screens() {
    QRect all;
    for (const QScreen* screen : QGuiApplication::screens())
        all = all.united(screen->geometry());
    std::unique_lock lock(area_mutex);
    if (all.isEmpty()) {
        area.reset();
        return;
    }
    area = desktop_rect{all.x(), all.y(), all.width(), all.height()};
    const desktop_rect now = *area;
    const auto told = followers;
    lock.unlock();
    for (const auto& changed : told)
        changed(now);
}

void follow_screen(QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, qApp, [] { read_screens(); });
}

// Runs while the application object is being made, when it is no QGuiApplication yet: the
// screens are read once its event loop runs, and again whenever one comes, goes or changes.
void follow_screens() {
    if (session_desktop() != desktop_kind::wayland)
        return;
    QCoreApplication* core = QCoreApplication::instance();
    QMetaObject::invokeMethod(
        core,
        [core] {
            auto* app = qobject_cast<QGuiApplication*>(core);
            if (app == nullptr)
                return;
            for (QScreen* screen : QGuiApplication::screens())
                follow_screen(screen);
            QObject::connect(app, &QGuiApplication::screenAdded, app, [](QScreen* screen) {
                follow_screen(screen);
                read_screens();
            });
            // Queued: the screen is still listed while the signal runs.
            QObject::connect(
                app, &QGuiApplication::screenRemoved, app, [] { read_screens(); },
                Qt::QueuedConnection);
            read_screens();
        },
        Qt::QueuedConnection);
}

Q_COREAPP_STARTUP_FUNCTION(follow_screens)

} // namespace

std::optional<desktop_rect> desktop_area() {
    std::lock_guard lock(area_mutex);
    return area;
}

void when_desktop_read(std::function<void(const desktop_rect&)> changed) {
    std::lock_guard lock(area_mutex);
    followers.push_back(std::move(changed));
}

} // namespace keyloom::wayland
