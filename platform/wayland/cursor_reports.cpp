// SPDX-License-Identifier: MIT
#include "platform/wayland/cursor_reports.hpp"

#include "platform/wayland/session_bus.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace keyloom::wayland {

namespace {

// This is the path and interface that the KWin script calls back on. The GNOME class uses its own
// gnome_path, which holds the same path.
constexpr const char* own_path = "/Keyloom/Pointer";
constexpr const char* own_interface = "keyloom.Pointer";
constexpr const char* kwin = "org.kde.KWin";

// A number of whatever type the script's call gave it.
bool read_number(sd_bus_message* m, double& out) {
    // Peeking does not consume the argument; at the end of the message it returns 0, which counts
    // as failure. Only the types handled below are read, and an INT64 goes through double, which
    // loses precision beyond 2^53.
    char type = 0;
    if (sd_bus_message_peek_type(m, &type, nullptr) <= 0)
        return false;
    switch (type) {
    case SD_BUS_TYPE_DOUBLE:
        return sd_bus_message_read_basic(m, type, &out) >= 0;
    case SD_BUS_TYPE_INT32: {
        std::int32_t v = 0;
        const bool ok = sd_bus_message_read_basic(m, type, &v) >= 0;
        out = v;
        return ok;
    }
    case SD_BUS_TYPE_UINT32: {
        std::uint32_t v = 0;
        const bool ok = sd_bus_message_read_basic(m, type, &v) >= 0;
        out = v;
        return ok;
    }
    case SD_BUS_TYPE_INT64: {
        std::int64_t v = 0;
        const bool ok = sd_bus_message_read_basic(m, type, &v) >= 0;
        out = double(v);
        return ok;
    }
    // A variant is opened and its content read by the same rules, so a variant nested inside a
    // variant also works. The container is left again whether or not that read succeeded.
    case SD_BUS_TYPE_VARIANT: {
        char inner = 0;
        const char* contents = nullptr;
        if (sd_bus_message_peek_type(m, &inner, &contents) <= 0 ||
            sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, contents) < 0)
            return false;
        const bool ok = read_number(m, out);
        sd_bus_message_exit_container(m);
        return ok;
    }
    default:
        return false;
    }
}

// The script: reports whenever KWin moves the pointer, and once at the start.
std::string script_text(const char* own_name) {
    // The bus name of our connection is quoted into the script; for example, ":1.42" gives
    // callDBus(":1.42", "/Keyloom/Pointer", "keyloom.Pointer", "At", p.x, p.y).
    return std::string("function report() {\n"
                       "    var p = workspace.cursorPos;\n"
                       "    callDBus(\"") +
           own_name + "\", \"" + own_path + "\", \"" + own_interface +
           "\", \"At\", p.x, p.y);\n"
           "}\n"
           "workspace.cursorPosChanged.connect(report);\n"
           "report();\n";
}

// start() first exports the At object, then checks that KWin is on the bus, writes the script to a
// file, loads it and runs it. The destructor undoes whatever of that had been done.
class kwin_script_cursor final : public cursor_reports {
public:
    kwin_script_cursor(bus_ptr bus) : bus_(std::move(bus)) {}

    // The script is unloaded only if loadScript gave an id, because name_ is set only then. The
    // file is removed if a path was chosen, even when writing it failed.
    ~kwin_script_cursor() override {
        if (!name_.empty()) {
            sd_bus_error error = SD_BUS_ERROR_NULL;
            sd_bus_call_method(bus_.get(), kwin, "/Scripting", "org.kde.kwin.Scripting",
                               "unloadScript", &error, nullptr, "s", name_.c_str());
            sd_bus_error_free(&error);
        }
        if (!file_.empty())
            std::remove(file_.c_str());
        slot_.reset();
    }

    // Every early return leaves its partial work in the members, and the destructor that
    // start_cursor triggers cleans it up.
    bool start() {
        sd_bus_slot* slot = nullptr;
        if (sd_bus_add_object(bus_.get(), &slot, own_path, &kwin_script_cursor::on_call, this) < 0)
            return false;
        slot_.reset(slot);
        // The object is exported before KWin is asked to load anything, so the script's first
        // report(), sent at load, finds a handler.
        if (!name_has_owner(bus_.get(), kwin))
            return false;
        const char* own_name = nullptr;
        if (sd_bus_get_unique_name(bus_.get(), &own_name) < 0)
            return false;
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        // An unset or empty XDG_RUNTIME_DIR falls back to /tmp. The pid in both the file name and
        // the script name keeps two running instances apart.
        const std::string folder = runtime != nullptr && *runtime != '\0' ? runtime : "/tmp";
        const std::string pid = std::to_string(getpid());
        file_ = folder + "/keyloom-pointer-" + pid + ".js";
        {
            // The stream is closed at the end of this block, so the whole script is on disk before
            // KWin is asked to read it.
            std::ofstream out(file_, std::ios::trunc);
            out << script_text(own_name);
            if (!out)
                return false;
        }
        const std::string name = "keyloom-pointer-" + pid;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const int loaded =
            sd_bus_call_method(bus_.get(), kwin, "/Scripting", "org.kde.kwin.Scripting",
                               "loadScript", &error, &reply, "ss", file_.c_str(), name.c_str());
        // held owns the reply and releases it on every return; if the call failed, reply is still
        // null.
        message_ptr held(reply);
        std::int32_t id = -1;
        // A negative id is handled as a refusal, the same as a failed call.
        if (loaded < 0 || sd_bus_message_read(reply, "i", &id) < 0 || id < 0)
            return failed("load", error);
        // name_ is set as soon as KWin has loaded the script, so the destructor unloads it even if
        // running it fails below.
        name_ = name;
        const std::string script_path = "/Scripting/Script" + std::to_string(id);
        if (sd_bus_call_method(bus_.get(), kwin, script_path.c_str(), "org.kde.kwin.Script", "run",
                               &error, nullptr, "") < 0) {
            // The first call's error is freed before the same sd_bus_error is filled again by the
            // fallback call.
            sd_bus_error_free(&error);
            // KWin versions without a path per script start every script loaded.
            if (sd_bus_call_method(bus_.get(), kwin, "/Scripting", "org.kde.kwin.Scripting",
                                   "start", &error, nullptr, "") < 0)
                return failed("run", error);
        }
        sd_bus_error_free(&error);
        return true;
    }

    // Said once: KWin is there, but won't tell where its pointer is.
    static bool failed(const char* step, sd_bus_error& error) {
        std::fprintf(stderr,
                     "keyloom: KWin would not %s the script that tells the pointer's position "
                     "(%s); recorded positions are followed from the motion and may drift\n",
                     step, error.message != nullptr ? error.message : "no answer");
        sd_bus_error_free(&error);
        return false;
    }

    int fd() const override { return sd_bus_get_fd(bus_.get()); }

    void read(const std::function<void(desktop_point)>& reported) override {
        // reported_ points at the caller's function only while read runs; any At call dispatched
        // outside read goes to early_ instead.
        reported_ = &reported;
        // Each call handles one message; the ones read with another's lie in the queue, which
        // the descriptor no longer tells of.
        while (sd_bus_process(bus_.get(), nullptr) > 0) {
        }
        // Flushing sends out the empty replies that on_call queued while messages were processed.
        sd_bus_flush(bus_.get());
        reported_ = nullptr;
        // The reports gathered while reported_ was null are handed over after the ones processed
        // in this call.
        for (const desktop_point& p : early_)
            reported(p);
        early_.clear();
    }

private:
    // Returning 0 for any other member leaves the call unhandled by this callback. An At call
    // whose two numbers don't both read is dropped, but it is still answered, so the script's call
    // completes.
    static int on_call(sd_bus_message* m, void* self_pointer, sd_bus_error*) {
        auto* self = static_cast<kwin_script_cursor*>(self_pointer);
        if (!sd_bus_message_is_method_call(m, own_interface, "At"))
            return 0;
        double x = 0, y = 0;
        if (read_number(m, x) && read_number(m, y)) {
            if (self->reported_ != nullptr)
                (*self->reported_)({x, y});
            else
                self->early_.push_back({x, y});
        }
        sd_bus_reply_method_return(m, "");
        return 1;
    }

    bus_ptr bus_;
    slot_ptr slot_;
    std::string file_;
    std::string name_;
    // This is non-null only while read runs.
    const std::function<void(desktop_point)>* reported_ = nullptr;
    std::vector<desktop_point> early_; // handled while starting, before anyone asked
};

// The extension's object in GNOME Shell: Position() once, then its Moved signals.
class gnome_shell_cursor final : public cursor_reports {
public:
    explicit gnome_shell_cursor(bus_ptr bus) : bus_(std::move(bus)) {}

    // The match is installed before Position is called, so a Moved signal sent right after the
    // answer is not lost.
    bool start() {
        sd_bus_slot* slot = nullptr;
        // Matched on the path and member alone: the broker knows the shell by its unique name.
        if (sd_bus_match_signal(bus_.get(), &slot, nullptr, gnome_path, own_interface, "Moved",
                                &gnome_shell_cursor::on_moved, this) < 0)
            return false;
        slot_.reset(slot);
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const int r = sd_bus_call_method(bus_.get(), "org.gnome.Shell", gnome_path, own_interface,
                                         "Position", &error, &reply, "");
        // The error's text is not used, so it is freed at once; failure is judged from r and from
        // reading the reply.
        sd_bus_error_free(&error);
        message_ptr held(reply);
        double x = 0, y = 0;
        if (r < 0 || !read_number(reply, x) || !read_number(reply, y))
            return false;
        // The starting position is queued and delivered by the first read.
        early_.push_back({x, y});
        return true;
    }

    int fd() const override { return sd_bus_get_fd(bus_.get()); }

    // The queued reports go out before processing starts, so the starting position comes before
    // any later moves.
    void read(const std::function<void(desktop_point)>& reported) override {
        for (const desktop_point& p : early_)
            reported(p);
        early_.clear();
        reported_ = &reported;
        while (sd_bus_process(bus_.get(), nullptr) > 0) {
        }
        reported_ = nullptr;
    }

private:
    static constexpr const char* gnome_path = "/Keyloom/Pointer";

    // A signal whose two numbers don't both read is ignored; the return value of 1 marks it as
    // handled either way.
    static int on_moved(sd_bus_message* m, void* self_pointer, sd_bus_error*) {
        auto* self = static_cast<gnome_shell_cursor*>(self_pointer);
        double x = 0, y = 0;
        if (read_number(m, x) && read_number(m, y)) {
            if (self->reported_ != nullptr)
                (*self->reported_)({x, y});
            else
                self->early_.push_back({x, y});
        }
        return 1;
    }

    bus_ptr bus_;
    slot_ptr slot_;
    const std::function<void(desktop_point)>* reported_ = nullptr;
    std::vector<desktop_point> early_;
};

// A cursor of `kind` on its own connection to the session bus, or nothing where the bus or
// the compositor's side refuses it.
template <class kind> std::unique_ptr<cursor_reports> start_cursor() {
    // Each cursor gets its own session-bus connection, which it then owns.
    bus_ptr bus = open_session_bus();
    if (!bus)
        return nullptr;
    auto cursor = std::make_unique<kind>(std::move(bus));
    // On a failed start, the unique_ptr destroys the cursor, and its destructor undoes what start
    // had done.
    if (!cursor->start())
        return nullptr;
    return cursor;
}

} // namespace

std::unique_ptr<cursor_reports> start_kwin_cursor() {
    return start_cursor<kwin_script_cursor>();
}

std::unique_ptr<cursor_reports> start_gnome_cursor() {
    return start_cursor<gnome_shell_cursor>();
}

} // namespace keyloom::wayland
