// SPDX-License-Identifier: MIT
#include "record/capture.hpp"
#include "record/commands.hpp"
#include "tests/support/status_names.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace keyloom {
namespace {

// "기록 시작" while the listener can't read every input device.
struct refused_recorder : ::testing::Test {
    recording_state state;
    std::vector<status> statuses;
    std::vector<error> errors;
    testing::temp_folder dir;
    // The macro path sits in the test's own temp folder, so the final check that no file exists
    // can only be about what these calls wrote.
    std::filesystem::path macro = dir / "macro.json";

    void SetUp() override {
        state.set_status = [this](status s) { statuses.push_back(s); };
        state.show_error = [this](error e) { errors.push_back(e); };
    }
};

TEST_F(refused_recorder, shows_the_problem_and_records_nothing) {
    // A start handed an error is a refused start: the error goes to show_error, no status is set,
    // and the press and move after it find recording off.
    start_record(state, 10.0, error::no_recording_access);
    on_press(state, 10.5, key::character(U'a'));
    on_move(state, 10.6, std::int64_t{1}, std::int64_t{2});
    // Nothing was started, so this stop has nothing to save; it gets no button press and no
    // refresh callback.
    stop_record(state, macro, {}, {});
    EXPECT_EQ(errors, std::vector<error>{error::no_recording_access});
    // The message after << is only built when the check fails, that is when statuses isn't empty,
    // so statuses[0] is read only then.
    EXPECT_TRUE(statuses.empty()) << "the status line said " << testing::name_of(statuses[0]);
    EXPECT_FALSE(state.recording.load());
    EXPECT_TRUE(state.events.empty());
    EXPECT_FALSE(std::filesystem::exists(macro)) << "a refused recording was saved";
}

TEST_F(refused_recorder, leaves_a_running_recording_as_it_was) {
    start_record(state, 10.0, std::nullopt);
    on_press(state, 11.0, key::character(U'a'));
    // The refused start must leave start_time at 10.0 and keep the list, so the press at 21.0
    // joins the first recording as its second event.
    start_record(state, 20.0, error::no_recording_access);
    on_press(state, 21.0, key::character(U'b'));
    ASSERT_EQ(state.events.size(), 2u) << "the refusal dropped or stopped the recording";
    EXPECT_DOUBLE_EQ(state.start_time, 10.0);
    EXPECT_EQ(errors, std::vector<error>{error::no_recording_access});
}

} // namespace
} // namespace keyloom
