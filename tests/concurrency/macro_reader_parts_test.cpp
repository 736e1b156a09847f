// SPDX-License-Identifier: MIT
#include "macro/macro_reader.hpp"

#include "tests/support/number_text.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace keyloom {
namespace {

// A long file is parsed in parts on threads of their own, each part with tables of texts of its
// own, and put together in the end.
std::vector<std::string> describe(const macro_data& data) {
    // Each record becomes its kind's number, time and x, plus the text its index names in the key
    // or button table, so two parses compare equal whatever order their tables hold the texts in.
    std::vector<std::string> out;
    for (const macro_record& r : data.records) {
        std::string line = std::to_string(static_cast<int>(r.kind)) + " " +
                           testing::number_text(number{r.time}) + " " +
                           testing::number_text(record_x(r));
        if (r.kind == record_kind::key_press || r.kind == record_kind::key_release)
            line += " " + data.keys.at(r.text).text;
        if (r.kind == record_kind::click)
            line += " " + data.buttons.at(r.text).text;
        out.push_back(line);
    }
    return out;
}

std::string long_file(int count) {
    // Key texts include an escaped character and one holding the brace-comma-brace sequence that
    // separates records in the file.
    const char* keys[] = {"'a'", "Key.shift", "'\\u00f6'", "'}, {'", "Key.f12"};
    const char* buttons[] = {"Button.left", "Button.right", "Button.x1"};
    std::string text = "[\n";
    for (int i = 0; i < count; ++i) {
        const std::string time = std::to_string(i) + ".5";
        // Records cycle key press, click, move; the key text changes every 7 indices and the
        // button every 11, so over 5,000 records all five keys and three buttons appear.
        if (i % 3 == 0)
            text += R"(  {"type": "key_press", "time": )" + time + R"(, "key": ")" +
                    keys[(i / 7) % 5] + "\"}";
        else if (i % 3 == 1)
            text += R"(  {"type": "click", "time": )" + time + R"(, "x": 1, "y": 2, "button": ")" +
                    buttons[(i / 11) % 3] + R"(", "pressed": true})";
        else
            text += R"(  {"type": "move", "time": )" + time + R"(, "x": )" + std::to_string(i) +
                    R"(, "y": 0})";
        // No comma after the last record keeps the array valid JSON.
        text += i + 1 < count ? ",\n" : "\n";
    }
    return text + "]";
}

TEST(macro_reader_parts, a_file_read_in_parts_side_by_side_reads_as_in_one) {
    const std::string text = long_file(5'000);
    const std::vector<std::string> whole = describe(parse_macro(text, {.parts = 1}));
    ASSERT_EQ(whole.size(), 5'000u);
    for (const std::size_t parts : {2, 3, 4}) {
        SCOPED_TRACE(parts);
        // With min_part 1, the asked count of parts isn't held back by a minimum part size.
        const read_sizes sizes{.piece = 4096, .parts = parts, .min_part = 1};
        const macro_data data = parse_macro(text, sizes);
        EXPECT_EQ(describe(data), whole);
        // Texts repeated across parts end up once each in the merged tables.
        EXPECT_EQ(data.keys.size(), 5u);
        EXPECT_EQ(data.buttons.size(), 3u);
    }

    // From a file, at the sizes the program uses: long enough for two parts.
    testing::temp_folder dir;
    std::string many = long_file(40'000);
    // Below twice min_part the default sizes would read it as one part and test nothing of the
    // split.
    ASSERT_GE(many.size(), 2 * read_sizes{}.min_part);
    std::ofstream(dir.path() / "macro.json", std::ios::binary) << many;
    EXPECT_EQ(describe(read_macro(dir.path() / "macro.json")),
              describe(parse_macro(many, {.parts = 1})));
}

} // namespace
} // namespace keyloom
