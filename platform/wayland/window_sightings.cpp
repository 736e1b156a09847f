// SPDX-License-Identifier: MIT
#include "platform/wayland/window_sightings.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QWindow>

#include <chrono>
#include <map>
#include <mutex>

namespace keyloom::wayland {

namespace {

// A window is looked up again after this, or on a press: it moves seldom, and never while the
// pointer moves over its content.
constexpr auto place_kept = std::chrono::milliseconds(500);

std::mutex sightings_mutex;
std::vector<window_sighting> sightings; // under sightings_mutex

class sighting_filter final : public QObject {
public:
    explicit sighting_filter(window_place place) : place_(std::move(place)) {}

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        const QEvent::Type type = event->type();
        if ((type != QEvent::MouseMove && type != QEvent::MouseButtonPress) ||
            !target->isWindowType())
            return false;
        auto* window = static_cast<QWindow*>(target);
        // Menus and tool tips are no windows the compositor places by a title.
        if (window->type() == Qt::Popup || window->type() == Qt::ToolTip)
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const std::optional<desktop_rect> place =
            place_for(window->title().toStdString(), type == QEvent::MouseButtonPress);
        if (!place)
            return false;
        const QPointF local = mouse->position();
        std::lock_guard lock(sightings_mutex);
        sightings.push_back({mouse->timestamp(), {place->x + local.x(), place->y + local.y()}});
        // Nobody reading them (not recording): the latest say enough.
        if (sightings.size() > 256)
            sightings.erase(sightings.begin(), sightings.end() - 64);
        return false;
    }

private:
    struct known_place {
        std::optional<desktop_rect> place;
        std::chrono::steady_clock::time_point when;
    };

    std::optional<desktop_rect> place_for(const std::string& title, bool fresh) {
        const auto now = std::chrono::steady_clock::now();
        auto it = places_.find(title);
        if (fresh || it == places_.end() || now - it->second.when > place_kept)
            it = places_.insert_or_assign(title, known_place{place_(title), now}).first;
        return it->second.place;
    }

    window_place place_;
    std::map<std::string, known_place> places_;
};

std::once_flag watching;

} // namespace

void watch_own_windows(window_place place) {
    std::call_once(watching, [&] {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr)
            return;
        QMetaObject::invokeMethod(
            app,
            [app, place = std::move(place)] {
                auto* filter = new sighting_filter(place);
                filter->setParent(app);
                app->installEventFilter(filter);
            },
            Qt::QueuedConnection);
    });
}

std::vector<window_sighting> take_window_sightings() {
    std::lock_guard lock(sightings_mutex);
    std::vector<window_sighting> taken;
    taken.swap(sightings);
    return taken;
}

} // namespace keyloom::wayland
