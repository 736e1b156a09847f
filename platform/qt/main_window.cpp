// SPDX-License-Identifier: MIT
#include "platform/main_window.hpp"

#include "platform/qt/process_ending.hpp"
#include "platform/texts.hpp"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace keyloom {
namespace {

QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Pixels of free space above and below (or left and right of) a widget.
constexpr int heading_pad = 10;
constexpr int button_pad = 5;
constexpr int settings_pad = 10;
constexpr int list_side_pad = 20;
constexpr int status_pad = 10;
constexpr int list_rows = 8;
constexpr int entry_chars = 5;

// A push button that knows, while its clicked signal runs, which input pressed it. Qt clicks a
// push button on the release of the left mouse button or of Space, from within the handler of
// that release; any other click (an accessibility action, animateClick) comes from elsewhere.
class pressable_button final : public QPushButton {
public:
    using QPushButton::QPushButton;
    button_press pressed_by() const { return pressed_by_; }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        during(e->button() == Qt::LeftButton ? button_press::left_click() : button_press{},
               [&] { QPushButton::mouseReleaseEvent(e); });
    }
    void keyReleaseEvent(QKeyEvent* e) override {
        during(e->key() == Qt::Key_Space ? button_press::key_press(key::named(named_key::space))
                                         : button_press{},
               [&] { QPushButton::keyReleaseEvent(e); });
    }

private:
    template <class F> void during(button_press p, F&& handle) {
        const button_press outer = pressed_by_;
        pressed_by_ = p;
        handle();
        pressed_by_ = outer;
    }

    button_press pressed_by_;
};

class qt_main_window final : public main_window {
public:
    explicit qt_main_window(window_commands commands) : commands_(std::move(commands)) {
        root_ = std::make_unique<QWidget>();
        root_->setWindowTitle(q(texts::title));
        // Outside the icon theme's folders (run from the build, an unpacked package) the icon
        // is found from the program's own place: share/ is beside bin/ or app/.
        root_->setWindowIcon(
            QIcon::fromTheme("keyloom", QIcon(QApplication::applicationDirPath() +
                                              "/../share/icons/hicolor/256x256/apps/keyloom.png")));
        root_->setFixedSize(500, 400);

        auto* column = new QVBoxLayout(root_.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        auto* heading = new QLabel(q(texts::heading));
        QFont heading_font;
        // The named face rarely exists outside Windows; the others carry Hangul, so no glyph
        // falls back to a box.
        heading_font.setFamilies(
            {q(texts::heading_font), "Malgun Gothic", "NanumGothic", "Noto Sans CJK KR"});
        heading_font.setPointSize(16);
        heading_font.setBold(true);
        heading->setFont(heading_font);
        column->addSpacing(heading_pad);
        column->addWidget(heading, 0, Qt::AlignHCenter);
        column->addSpacing(heading_pad);

        auto* frame = new QWidget;
        auto* buttons = new QGridLayout(frame);
        buttons->setContentsMargins(button_pad, 0, button_pad, 0);
        buttons->setHorizontalSpacing(2 * button_pad);
        add_button(buttons, 0, texts::start_record, [this](const button_press&) {
            if (commands_.start_record)
                commands_.start_record();
        });
        add_button(buttons, 1, texts::stop_record, [this](const button_press& pressed_by) {
            if (commands_.stop_record)
                commands_.stop_record(pressed_by);
        });
        add_button(buttons, 2, texts::play, [this](const button_press&) {
            if (commands_.start_playback)
                commands_.start_playback();
        });
        column->addWidget(frame, 0, Qt::AlignHCenter);

        auto* settings = new QWidget;
        auto* cells = new QGridLayout(settings);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setHorizontalSpacing(0);
        cells->addWidget(new QLabel(q(texts::repeat)), 0, 0);
        repeat_ = add_entry(cells, 1, texts::repeat, texts::repeat_default);
        cells->addWidget(new QLabel(q(texts::speed)), 0, 2);
        speed_ = add_entry(cells, 3, texts::speed, texts::speed_default);
        column->addSpacing(settings_pad);
        column->addWidget(settings, 0, Qt::AlignHCenter);
        column->addSpacing(settings_pad);

        column->addWidget(new QLabel(q(texts::saved_macros)), 0, Qt::AlignHCenter);

        auto* list_row = new QHBoxLayout;
        list_row->setContentsMargins(list_side_pad, 0, list_side_pad, 0);
        list_ = new QListWidget;
        list_->setAccessibleName(q(texts::saved_macros));
        const int row_height = QFontMetrics(list_->font()).lineSpacing() + 2;
        list_->setFixedHeight(list_rows * row_height + 2 * list_->frameWidth());
        list_row->addWidget(list_);
        column->addLayout(list_row);

        status_ = new QLabel(q(texts::status_idle));
        status_->setObjectName("status");
        // Lets assistive technology (and the end-to-end tests) tell the status line apart.
        status_->setAccessibleDescription("status");
        column->addSpacing(status_pad);
        column->addWidget(status_, 0, Qt::AlignHCenter);
        column->addSpacing(status_pad);
        column->addStretch(1);
    }

    void set_status(status s) override {
        // Tickets give the order in which changes were asked for. A change asked for on another
        // thread and still queued when the GUI thread sets a newer one is stale: it is dropped,
        // so the text asked for last is the one that stays.
        const std::uint64_t ticket = next_ticket_.fetch_add(1, std::memory_order_relaxed);
        QString value = q(texts::status_text(s));
        if (QThread::currentThread() == status_->thread()) {
            apply_status(ticket, value);
            return;
        }
        QMetaObject::invokeMethod(
            status_, [this, ticket, value] { apply_status(ticket, value); }, Qt::QueuedConnection);
    }

    void show_error(error e) override {
        QWidget* parent = root_.get();
        auto show = [parent, title = q(texts::error_title), text = q(texts::error_text(e))] {
            QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
            box.exec();
        };
        // Asked for before the window is up (a problem found at start-up), the box opens from
        // the event loop, over the window.
        if (QThread::currentThread() == parent->thread() && parent->isVisible())
            show();
        else
            QMetaObject::invokeMethod(parent, show, Qt::QueuedConnection);
    }

    void set_list_rows(const std::vector<std::string>& rows) override {
        list_->clear();
        for (const auto& row : rows)
            list_->addItem(QString::fromStdString(row));
    }

    std::string repeat_text() const override { return repeat_->text().toStdString(); }
    std::string speed_text() const override { return speed_->text().toStdString(); }

    int run() override {
        root_->show();
        end_at_once_from_here_on();
        return QApplication::exec();
    }

private:
    void apply_status(std::uint64_t ticket, const QString& value) {
        if (ticket < applied_ticket_)
            return;
        applied_ticket_ = ticket;
        status_->setText(value);
    }

    void add_button(QGridLayout* grid, int column, const char* text,
                    std::function<void(const button_press&)> run) {
        auto* button = new pressable_button(q(text));
        grid->addWidget(button, 0, column);
        QObject::connect(button, &QPushButton::clicked,
                         [button, run = std::move(run)] { run(button->pressed_by()); });
    }

    QLineEdit* add_entry(QGridLayout* grid, int column, const char* name, const char* text) {
        auto* entry = new QLineEdit(q(text));
        entry->setAccessibleName(q(name));
        const QFontMetrics metrics(entry->font());
        entry->setFixedWidth(metrics.horizontalAdvance(QLatin1Char('0')) * entry_chars + 12);
        grid->addWidget(entry, 0, column);
        return entry;
    }

    window_commands commands_;
    std::unique_ptr<QWidget> root_;
    // Owned by root_.
    QLineEdit* repeat_ = nullptr;
    QLineEdit* speed_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* status_ = nullptr;
    std::atomic<std::uint64_t> next_ticket_{1};
    std::uint64_t applied_ticket_ = 0; // GUI thread only
};

} // namespace

std::unique_ptr<main_window> make_main_window(window_commands commands) {
    // The program takes no arguments; Qt still wants an argv that outlives the application.
    static int argc = 1;
    static char name[] = "keyloom";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    // A Wayland compositor knows the window by it: its icon and name come from the desktop
    // entry of that name.
    QGuiApplication::setDesktopFileName(QStringLiteral("keyloom"));
    // Before the listener starts: from then on replays can hold keys.
    end_event_loop_on_signals();
    return std::make_unique<qt_main_window>(std::move(commands));
}

} // namespace keyloom
