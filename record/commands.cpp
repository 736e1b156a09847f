#include "record/commands.hpp"

#include "app/texts.hpp"
#include "macro/macro_writer.hpp"

namespace keyloom {

void start_record(recording_state& state, double now) {
    {
        std::lock_guard lock(state.mutex);
        state.events = {};
        state.start_time = now;
    }
    // The release pairs with the callbacks' acquire: a callback that sees recording on also
    // sees the new list and start time.
    state.recording.store(true, std::memory_order_release);
    state.started_once = true;
    if (state.set_status)
        state.set_status(texts::status_recording);
}

void stop_record(recording_state& state, const std::filesystem::path& macro_path,
                 const std::function<void()>& refresh_list) {
    state.recording.store(false, std::memory_order_release);
    if (!state.started_once)
        return;
    {
        // The callbacks test recording again under the mutex, so once it is held here no record
        // can join the list being written.
        std::lock_guard lock(state.mutex);
        write_macro_file(macro_path, state.events);
    }
    if (refresh_list)
        refresh_list();
    if (state.set_status)
        state.set_status(texts::status_saved);
}

} // namespace keyloom
