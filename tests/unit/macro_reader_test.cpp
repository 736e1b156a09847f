#include "macro/macro_reader.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>

namespace keyloom {
namespace {

namespace fs = std::filesystem;

class macro_file : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("keyloom-reader-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const std::string& bytes) {
        const fs::path path = dir_ / "macro.json";
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    fs::path dir_;
};

struct file_case {
    const char* name;
    std::string bytes;
    bool readable;
};

TEST_F(macro_file, readable_and_unreadable_files) {
    const file_case cases[] = {
        {"empty list", "[]", true},
        {"records", R"([{"type": "move", "time": 0.5, "x": 1, "y": 2}])", true},
        {"byte-order mark", "\xEF\xBB\xBF[]", false},
        {"byte-order mark after white space is not JSON", " \xEF\xBB\xBF[]", false},
        {"invalid byte in a string", "[\"\xFF\"]", false},
        {"overlong encoding", "[\"\xC0\xAF\"]", false},
        {"encoded surrogate", "[\"\xED\xA0\x80\"]", false},
        {"truncated sequence at the end", "[\"\xE2\x82\"]", false},
        {"valid non-ASCII text", "[\"\xC3\xB6\xED\x95\x9C\"]", true},
        {"empty file", "", false},
        {"only white space", " \r\n\t", false},
        {"unclosed list", "[{\"type\": \"move\"}", false},
        {"trailing comma", "[1,]", false},
        {"two values", "[] []", false},
        {"NaN is not JSON", "[NaN]", false},
        {"Infinity is not JSON", "[-Infinity]", false},
        {"single quotes", "['move']", false},
        {"integer beyond 64 bits", "[100000000000000000000]", false},
        {"number beyond a double", "[1e400]", false},
        {"wrong shape is still readable: object", R"({"type": "move"})", true},
        {"wrong shape is still readable: number", "5", true},
        {"CRLF line breaks", "[\r\n  {\r\n    \"type\": \"move\"\r\n  }\r\n]", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = write(c.bytes);
        if (c.readable) {
            EXPECT_NO_THROW(read_macro_file(path));
            EXPECT_NO_THROW(parse_macro_text(c.bytes));
        } else {
            EXPECT_THROW(read_macro_file(path), unreadable_macro_file);
            EXPECT_THROW(parse_macro_text(c.bytes), unreadable_macro_file);
        }
    }
}

TEST_F(macro_file, missing_file_and_directory_are_unreadable) {
    EXPECT_THROW(read_macro_file(dir_ / "macro.json"), unreadable_macro_file);
    EXPECT_THROW(read_macro_file(dir_), unreadable_macro_file);
}

// One record in a form that is easy to compare.
std::string describe(simdjson::dom::element record) {
    std::string out;
    for (const char* name : {"type", "time", "x", "y", "button", "pressed"}) {
        const auto value = find_member(record.get_object().value(), name);
        out += name;
        out += '=';
        out += value ? simdjson::minify(*value) : "-";
        out += ' ';
    }
    return out;
}

std::vector<std::string> describe_all(const macro_document& doc) {
    std::vector<std::string> out;
    const auto list = doc.root.get_array().value();
    for (const auto record : list)
        out.push_back(describe(record));
    return out;
}

TEST_F(macro_file, line_breaks_member_order_and_extra_members_read_the_same) {
    const std::string lf = "[\n  {\n    \"type\": \"click\",\n    \"time\": 1.5,\n    \"x\": 3,\n"
                           "    \"y\": 4,\n    \"button\": \"Button.left\",\n"
                           "    \"pressed\": true\n  }\n]";
    std::string crlf;
    for (const char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::string reordered = R"([{"pressed": true, "extra": [1, {"x": 9}], "y": 4,
        "button": "Button.left", "x": 3, "time": 1.5, "type": "click"}])";

    const auto expected = describe_all(read_macro_file(write(lf)));
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(expected[0], "type=\"click\" time=1.5 x=3 y=4 button=\"Button.left\" pressed=true ");
    EXPECT_EQ(describe_all(read_macro_file(write(crlf))), expected);
    EXPECT_EQ(describe_all(read_macro_file(write(reordered))), expected);
}

TEST(macro_reader, the_last_of_duplicate_members_counts) {
    const auto doc = parse_macro_text(
        R"({"time": 1, "x": "first", "time": 2.5, "x": 7, "type": "move", "time": 3})");
    const auto record = doc.root.get_object().value();
    EXPECT_EQ(as_number(*find_member(record, "time")), number{std::int64_t{3}});
    EXPECT_EQ(as_number(*find_member(record, "x")), number{std::int64_t{7}});
    EXPECT_EQ(as_string(*find_member(record, "type")), "move");
    EXPECT_FALSE(find_member(record, "y"));
    EXPECT_FALSE(find_member(record, "Time")); // names are case-sensitive
}

TEST(macro_reader, numbers_are_used_as_they_come) {
    const struct {
        const char* json;
        std::optional<number> expected;
    } cases[] = {
        {"640", number{std::int64_t{640}}},
        {"-1", number{std::int64_t{-1}}},
        {"9223372036854775807", number{std::int64_t{9223372036854775807}}},
        {"18446744073709551615", number{18446744073709551615.0}},
        {"2.0", number{2.0}},
        {"0.5", number{0.5}},
        {"1e-05", number{1e-05}},
        {"1E2", number{100.0}},
        {"\"5\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[5]", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto doc = parse_macro_text(c.json);
        EXPECT_EQ(as_number(doc.root), c.expected);
    }
}

TEST(macro_reader, pressed_is_false_only_for_empty_and_zero_values) {
    const struct {
        const char* json;
        bool truthy;
    } cases[] = {
        {"false", false},    {"0", false},         {"0.0", false},
        {"-0.0", false},     {"0e5", false},       {"null", false},
        {"\"\"", false},     {"[]", false},        {"{}", false},
        {"true", true},      {"1", true},          {"-1", true},
        {"0.5", true},       {"1e-300", true},     {"\"0\"", true},
        {"\"false\"", true}, {"\" \"", true},      {"[0]", true},
        {"[false]", true},   {"{\"a\": 0}", true}, {"18446744073709551615", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(is_truthy(parse_macro_text(c.json).root), c.truthy);
    }
}

TEST(macro_reader, strings_come_back_decoded) {
    const auto doc = parse_macro_text(R"(["'\u00f6'", "\ud55c", "Key.f12", 5])");
    const auto list = doc.root.get_array().value();
    EXPECT_EQ(as_string(list.at(0).value()), "'\xC3\xB6'");
    EXPECT_EQ(as_string(list.at(1).value()), "\xED\x95\x9C");
    EXPECT_EQ(as_string(list.at(2).value()), "Key.f12");
    EXPECT_EQ(as_string(list.at(3).value()), std::nullopt);
}

TEST(macro_reader, a_moved_document_stays_valid) {
    auto doc = parse_macro_text(R"([{"type": "scroll"}])");
    const macro_document moved = std::move(doc);
    EXPECT_EQ(as_string(*find_member(moved.root.at(0).get_object().value(), "type")), "scroll");
}

} // namespace
} // namespace keyloom
