// SPDX-License-Identifier: MIT
#include "macro/macro_writer.hpp"

#include "input/key_text.hpp"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#endif
#include <system_error>
#include <unistd.h>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <direct.h>
#include <io.h>

// The POSIX call the fixture uses, from the C runtime's parts.
static char* mkdtemp(char* pattern) {
    // Stands in for POSIX mkdtemp on Windows. _mktemp_s swaps the trailing XXXXXX for unique
    // characters in place, and its size counts the terminating zero. _mkdir then creates that
    // folder. If either step fails the result is nullptr, as mkdtemp gives on failure, so the
    // fixture's ASSERT_NE catches it.
    if (_mktemp_s(pattern, std::char_traits<char>::length(pattern) + 1) != 0 ||
        _mkdir(pattern) != 0)
        return nullptr;
    // The same buffer is returned, now holding the created folder's name, and SetUp reads that
    // name back from its pattern string.
    return pattern;
}
#endif

namespace keyloom {
namespace {

namespace fs = std::filesystem;

// A text as write_macro_file puts it on disk: with the platform's line breaks.
std::string as_written(std::string_view text) {
#ifdef _WIN32
    // On Windows a '\r' goes before each '\n', so "[\n]" becomes "[\r\n]". Elsewhere the text is
    // returned as it is, because the writer uses "\n" there.
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
#else
    return std::string(text);
#endif
}

// Each builder sets only the members its event type uses. The other members keep event_record's
// defaults.
event_record move(double time, number x, number y) {
    event_record r;
    r.type = event_type::move;
    r.time = time;
    r.x = x;
    r.y = y;
    return r;
}

event_record scroll(double time, number dx, number dy) {
    event_record r;
    r.type = event_type::scroll;
    r.time = time;
    r.dx = dx;
    r.dy = dy;
    return r;
}

event_record click(double time, number x, number y, mouse_button b, bool pressed) {
    event_record r;
    r.type = event_type::click;
    r.time = time;
    r.x = x;
    r.y = y;
    r.button = b;
    r.pressed = pressed;
    return r;
}

event_record key_change(event_type type, double time, key k) {
    event_record r;
    r.type = type;
    r.time = time;
    r.k = k;
    return r;
}

const std::vector<event_record> two_records = {
    move(0.5, std::int64_t{640}, std::int64_t{360}),
    scroll(2.0, std::int64_t{0}, std::int64_t{-1}),
};

constexpr std::string_view two_records_text = R"([
  {
    "type": "move",
    "time": 0.5,
    "x": 640,
    "y": 360
  },
  {
    "type": "scroll",
    "time": 2.0,
    "dx": 0,
    "dy": -1
  }
])";

// An empty list gives "[]" with no line break, whichever separator is passed.
TEST(FormatMacro, EmptyListIsJustTheBrackets) {
    EXPECT_EQ(format_macro({}, "\n"), "[]");
    EXPECT_EQ(format_macro({}, "\r\n"), "[]");
}

TEST(FormatMacro, TwoRecordsByteForByte) {
    EXPECT_EQ(format_macro(two_records, "\n"), two_records_text);
}

TEST(FormatMacro, EveryTypeHasItsMembersInOrder) {
    const std::vector<event_record> events = {
        click(0.00001, std::int64_t{-3}, 12.5, {button_kind::left, 1}, true),
        click(1e16, 7.0, std::int64_t{8}, {button_kind::other, 12}, false),
        key_change(event_type::key_press, 3.25, key::named(named_key::ctrl_l)),
        key_change(event_type::key_release, -0.0, key::character(U'한')),
        key_change(event_type::key_press, 0.0001, key::character(U'😀')),
        key_change(event_type::key_release, 1.5e16, key::character(U'"')),
        scroll(4.0, 0.5, -1.25),
    };
    constexpr std::string_view expected = R"([
  {
    "type": "click",
    "time": 1e-05,
    "x": -3,
    "y": 12.5,
    "button": "Button.left",
    "pressed": true
  },
  {
    "type": "click",
    "time": 1e+16,
    "x": 7.0,
    "y": 8,
    "button": "Button.button12",
    "pressed": false
  },
  {
    "type": "key_press",
    "time": 3.25,
    "key": "Key.ctrl_l"
  },
  {
    "type": "key_release",
    "time": -0.0,
    "key": "'\ud55c'"
  },
  {
    "type": "key_press",
    "time": 0.0001,
    "key": "'\ud83d\ude00'"
  },
  {
    "type": "key_release",
    "time": 1.5e+16,
    "key": "'\"'"
  },
  {
    "type": "scroll",
    "time": 4.0,
    "dx": 0.5,
    "dy": -1.25
  }
])";
    EXPECT_EQ(format_macro(events, "\n"), expected);
}

// The expected text is built by putting '\r' before every '\n' of the "\n" text. Equality then
// shows that the separator is the only difference.
TEST(FormatMacro, WindowsLineBreaksChangeNothingElse) {
    std::string expected;
    for (char c : two_records_text) {
        if (c == '\n')
            expected += '\r';
        expected += c;
    }
    EXPECT_EQ(format_macro(two_records, "\r\n"), expected);
}

// Every byte must be printable ASCII or a line break, so non-ASCII keys and the control character
// 0x7f must come out escaped. simdjson then unescapes each "key" member, and parse_key must give
// back the key it came from.
TEST(FormatMacro, KeyTextsReadBackThroughAJsonParser) {
    std::vector<event_record> events;
    const key keys[] = {key::character(U'한'),   key::character(U'😀'),
                        key::character(U'\\'),   key::character(U'ö'),
                        key::character(U'\x7f'), key::named(named_key::media_volume_mute),
                        key::code(65105)};
    for (const key& k : keys)
        events.push_back(key_change(event_type::key_press, 1.0, k));
    const std::string text = format_macro(events, "\r\n");
    for (const char c : text)
        ASSERT_TRUE((c >= 0x20 && c <= 0x7e) || c == '\r' || c == '\n');

    simdjson::dom::parser parser;
    simdjson::dom::array array;
    ASSERT_EQ(parser.parse(text).get(array), simdjson::SUCCESS);
    std::size_t i = 0;
    for (simdjson::dom::element element : array) {
        std::string_view key_member;
        ASSERT_EQ(element["key"].get(key_member), simdjson::SUCCESS);
        // This bounds the index before keys[i] is read, so an extra record fails here instead of
        // reading past the array. The count check after the loop catches a missing record.
        ASSERT_LT(i, std::size(keys));
        EXPECT_EQ(parse_key(key_member), keys[i]) << key_member;
        ++i;
    }
    EXPECT_EQ(i, std::size(keys));
}

// A folder of the test's own, removed at the end.
class MacroFile : public ::testing::Test {
protected:
    // Each test gets a fresh folder with a unique name under the temp directory. mkdtemp rewrites
    // the XXXXXX inside the string's own buffer, so pattern then names the created folder. target
    // is only a path here: no file exists yet.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "keyloom-writer-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        target = folder / "macro.json";
    }
    // remove_all also takes the temporary files and subfolders that tests leave in the folder.
    void TearDown() override { fs::remove_all(folder); }

    // Binary mode keeps "\r\n" as it is on Windows, so the comparisons are byte for byte.
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void put(const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    // The names are sorted, so comparisons with expected vectors do not depend on the order the
    // directory lists them. Dot files are included.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder;
    fs::path target;
};

// The old content is longer than the new text, so any of its tail left at the end of the file
// would break the exact comparison. The single entry afterwards shows that no temporary file was
// left.
TEST_F(MacroFile, ReplacesTheOldFileAndLeavesNothingElse) {
    put(target, "old content that is longer than the new one ...................................");
#ifndef _WIN32
    ::chmod(target.c_str(), 0640);
#endif
    write_macro_file(target, two_records);
    EXPECT_EQ(read(target), as_written(two_records_text));
    EXPECT_EQ(entries(), std::vector<std::string>{"macro.json"});
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the old file's mode stays";
#endif

    // A save of an empty list replaces the file again, this time with just "[]".
    write_macro_file(target, {});
    EXPECT_EQ(read(target), "[]");
}

#ifndef _WIN32 // file modes, and fork with a file size limit, are POSIX's
// With no old file, the umask 027 clears group write and all bits for others, giving 0640 here.
// The old mask is restored right away so that no other test runs under it.
TEST_F(MacroFile, NewFileGetsTheModeTheUmaskAllows) {
    const mode_t old_mask = ::umask(027);
    write_macro_file(target, two_records);
    ::umask(old_mask);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The rows show the rule. The old read and write bits are kept, owner read and write are added,
// and execute, setuid, setgid and sticky bits go. For example, 04755 keeps 0644 of its bits and
// gets 0600 added, giving 0644. 0200 becomes 0600, and 07777 becomes 0666.
TEST_F(MacroFile, NewFileKeepsTheOldReadAndWriteBitsAndTheOwnerCanUseIt) {
    struct case_ {
        mode_t old_mode;
        mode_t expected;
    };
    const case_ cases[] = {
        {0640, 0640}, {0666, 0666},  {0444, 0644},  {0000, 0600},  {0200, 0600},  {0044, 0644},
        {0755, 0644}, {04755, 0644}, {02664, 0664}, {01666, 0666}, {07777, 0666},
    };
    // A umask that would change every one of them: the old file's bits win.
    const mode_t old_mask = ::umask(077);
    for (const case_& c : cases) {
        put(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), c.old_mode), 0);
        write_macro_file(target, two_records);
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected) << std::oct << "old mode " << c.old_mode;
        // The file is removed so the next case's put creates it again, and the save sees only that
        // case's mode.
        ASSERT_EQ(::unlink(target.c_str()), 0);
    }
    ::umask(old_mask);
}

// Saved by root, the new file goes to the old one's owner and group: a file of another user's,
// readable by its group only, stays theirs. A saver who may not give files away keeps what it
// may, the old group where it is a member of it, and the save still succeeds.
TEST_F(MacroFile, NewFileKeepsTheOldOwnerWhereTheSaverMayGiveIt) {
    // Without root, neither the chown of the old file nor the switch to another user in the child
    // can be done.
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file away, and saving as another user, need root";
    struct case_ {
        const char* name;
        uid_t old_uid;
        gid_t old_gid;
        mode_t mode;
        uid_t saver; // its group has the same number; 0 is root
        gid_t saver_also_in;
        uid_t expected_uid;
        gid_t expected_gid;
    };
    // In each row the mode stays as it was. The owner is kept only when root saves; otherwise the
    // saver owns the new file. The old group is kept for root and for a member of that group.
    const case_ cases[] = {
        {"root", 12345, 12345, 0640, 0, 0, 12345, 12345},
        {"a member of the old group", 34567, 23456, 0666, 12345, 23456, 12345, 23456},
        {"neither owner nor member", 34567, 34567, 0666, 12345, 12345, 12345, 12345},
    };
    // A saver that is not root must be able to create its temporary file and rename it into this
    // folder.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0); // other savers may write in it too
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        put(target, "old");
        ASSERT_EQ(::chown(target.c_str(), c.old_uid, c.old_gid), 0);
        ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
        // The user switch happens in a forked child, so the test process stays root. setgroups and
        // setgid come before setuid because a process that has dropped root may no longer change
        // its groups. Exit code 2 marks a failed switch and 1 a failed save; the parent accepts
        // only 0.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const gid_t groups[] = {c.saver, c.saver_also_in};
            if (c.saver != 0 &&
                (::setgroups(2, groups) != 0 || ::setgid(c.saver) != 0 || ::setuid(c.saver) != 0))
                ::_exit(2);
            try {
                write_macro_file(target, two_records);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save failed";
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.expected_uid);
        EXPECT_EQ(st.st_gid, c.expected_gid);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(read(target), as_written(two_records_text));
        ASSERT_EQ(::unlink(target.c_str()), 0);
    }
}

// A save held up part way, in a process of its own: a second save meanwhile must leave the
// first one's temporary file alone, and the first save then completes.
TEST_F(MacroFile, SaveRunningElsewhereKeepsItsTemporaryFile) {
    // 400000 records make the save long enough to be caught while it is writing. A quick machine
    // may finish it anyway, so there are up to five attempts.
    const std::vector<event_record> many(400000,
                                         move(1234.5678, std::int64_t{1920}, std::int64_t{1080}));
    for (int attempt = 0; attempt < 5; ++attempt) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                write_macro_file(target, many);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        // Stopped as soon as its temporary file has content: by then it holds the lock.
        fs::path held;
        int status = 0;
        // This polls until a temporary file with content shows up or the child has exited. waitpid
        // with WNOHANG returns 0 while the child still runs.
        while (held.empty() && ::waitpid(child, &status, WNOHANG) == 0) {
            for (const auto& name : entries())
                if (name.starts_with(".macro.json.") && fs::file_size(folder / name) > 0)
                    held = folder / name;
        }
        if (held.empty()) // it was done before it could be caught; try again
            continue;
        // SIGSTOP freezes the child in the middle of its save. The second save has to finish and
        // leave the frozen save's file in place. After SIGCONT the child's save finishes last, so
        // the target ends up holding the long text.
        ASSERT_EQ(::kill(child, SIGSTOP), 0);
        write_macro_file(target, two_records);
        EXPECT_EQ(read(target), as_written(two_records_text));
        EXPECT_TRUE(fs::exists(held)) << "a save still running keeps its temporary file";
        ASSERT_EQ(::kill(child, SIGCONT), 0);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the held-up save completes";
        EXPECT_EQ(read(target), format_macro(many, "\n"));
        EXPECT_EQ(entries(), std::vector<std::string>{"macro.json"});
        return;
    }
    // This is reached only when all five children finished before their temporary file could be
    // seen.
    GTEST_SKIP() << "every save was done before the test could hold it up";
}

#endif

// What interrupted saves left behind goes with the next save; a file that a running save holds
// stays, and so does everything that merely looks alike.
TEST_F(MacroFile, SaveRemovesAbandonedTemporaryFilesOnly) {
    // Only names of the form ".macro.json." followed by exactly six letters or digits count as
    // abandoned. The kept names differ in one way each: five or seven characters, no leading dot,
    // 'x' in place of the dot, another base name, or a '-' among the six. The held file matches
    // the pattern but is locked.
    put(target, "old");
    const std::vector<std::string> abandoned = {".macro.json.AbC123", ".macro.json.zz9ZZ0"};
    const std::vector<std::string> kept = {
        ".macro.json.AbC12",  ".macro.json.AbC1234", "macro.json.AbC123", ".macro.jsonxAbC123",
        ".other.json.AbC123", ".macro.json.AbC-23",  ".macro.json.held01"};
    for (const auto& name : abandoned)
        put(folder / name, std::string(4096, 'x'));
    for (const auto& name : kept)
        put(folder / name, "y");
    // A directory whose name matches the pattern must stay, together with what is inside it.
    fs::create_directory(folder / ".macro.json.Dir123");
    put(folder / ".macro.json.Dir123" / "inside", "z");

    // ".macro.json.held01" is held as a running save holds its file.
    const fs::path held = folder / ".macro.json.held01";
#ifdef _WIN32
    // On Windows the handle's share mode lets others only read, which denies other opens for
    // writing or deleting. On POSIX flock takes an exclusive lock. Either way the file looks like
    // one that a running save holds.
    const HANDLE lock = CreateFileW(held.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
#else
    const int lock = ::open(held.c_str(), O_RDWR);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
#endif

    write_macro_file(target, two_records);

#ifdef _WIN32
    // The lock is released only after the save, so the held file was locked for the whole save.
    CloseHandle(lock);
#else
    ::close(lock);
#endif
    EXPECT_EQ(read(target), as_written(two_records_text));
    std::vector<std::string> expected = kept;
    expected.push_back(".macro.json.Dir123");
    expected.push_back("macro.json");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(), expected);
    EXPECT_EQ(read(folder / ".macro.json.Dir123" / "inside"), "z");
}

// The leftover temporary file is still there after the failed save, and the list shows that the
// save left no temporary file of its own.
TEST_F(MacroFile, FailedSaveRemovesNothingAndLeavesNoTemporaryFile) {
    put(target, "old");
    put(folder / ".macro.json.AbC123", "left by a killed save");
    fs::create_directory(folder / "macro.json.d");
    // A folder in place of the file: the rename fails after the whole text was written.
    EXPECT_THROW(write_macro_file(folder / "macro.json.d", two_records), std::system_error);
    EXPECT_EQ(read(target), "old");
    EXPECT_EQ(entries(),
              (std::vector<std::string>{".macro.json.AbC123", "macro.json", "macro.json.d"}));
}

// The relative name resolves against the working folder. The working folder is set back before the
// checks, so TearDown and later tests do not depend on it.
TEST_F(MacroFile, RelativePathIsTakenInTheWorkingFolder) {
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    write_macro_file("macro.json", two_records);
    fs::current_path(before);
    EXPECT_EQ(read(target), as_written(two_records_text));
    EXPECT_EQ(entries(), std::vector<std::string>{"macro.json"});
}

#ifndef _WIN32
// The previous text is written with "\n", which on POSIX is exactly what the writer puts on disk.
// 2000 records come to far more than the 4096-byte limit.
TEST_F(MacroFile, SaveThatFailsPartWayKeepsThePreviousFile) {
    const std::string previous = format_macro(two_records, "\n");
    put(target, previous);
    std::vector<event_record> many(2000, move(1234.5678, std::int64_t{1920}, std::int64_t{1080}));

    // A file size limit makes a write fail after the first few kilobytes went out. The child
    // takes the limit so that nothing else of the test runs under it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // When SIGXFSZ is ignored, a write past the size limit fails with EFBIG instead of killing
        // the process. EFBIG is std::errc::file_too_large.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int outcome = 1;
        try {
            write_macro_file(target, many);
        } catch (const std::system_error& e) {
            outcome = e.code() == std::errc::file_too_large ? 0 : 2;
        } catch (...) {
            outcome = 3;
        }
        ::_exit(outcome);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no failure, 2: another error, 3: not system_error";
    // The target still holds the previous text and no temporary file is left, so the partly
    // written text never replaced it.
    EXPECT_EQ(read(target), previous);
    EXPECT_EQ(entries(), std::vector<std::string>{"macro.json"});
}
#endif

TEST_F(MacroFile, MissingFolderOrAFolderInTheWayThrows) {
    // A missing parent folder throws system_error.
    EXPECT_THROW(write_macro_file(folder / "gone" / "macro.json", two_records), std::system_error);
    // Here the target name is taken by a folder that has content. The save throws, and the folder
    // and its file stay as they were.
    fs::create_directory(target);
    put(target / "inside", "x");
    EXPECT_THROW(write_macro_file(target, two_records), std::system_error);
    EXPECT_EQ(entries(), std::vector<std::string>{"macro.json"});
    EXPECT_EQ(read(target / "inside"), "x");
}

} // namespace
} // namespace keyloom
