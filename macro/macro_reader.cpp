#include "macro/macro_reader.hpp"

#include <new>

namespace keyloom {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

macro_document parse_padded(const simdjson::padded_string& text) {
    // The parser may skip a byte-order mark on its own; the file format forbids one.
    if (std::string_view(text).starts_with(byte_order_mark))
        throw unreadable_macro_file("byte-order mark");
    macro_document result{std::make_unique<simdjson::dom::document>(), {}};
    simdjson::dom::parser parser;
    const auto error =
        parser.parse_into_document(*result.document, text.data(), text.size()).get(result.root);
    if (error != simdjson::SUCCESS)
        throw unreadable_macro_file(simdjson::error_message(error));
    return result;
}

} // namespace

macro_document read_macro_file(const std::filesystem::path& path) {
    try {
        simdjson::padded_string text;
        if (simdjson::padded_string::load(path.string()).get(text) != simdjson::SUCCESS)
            throw unreadable_macro_file("can't read " + path.string());
        return parse_padded(text);
    } catch (const std::bad_alloc&) {
        throw unreadable_macro_file("out of memory");
    }
}

macro_document parse_macro_text(std::string_view text) {
    try {
        return parse_padded(simdjson::padded_string(text));
    } catch (const std::bad_alloc&) {
        throw unreadable_macro_file("out of memory");
    }
}

std::optional<simdjson::dom::element> find_member(simdjson::dom::object object,
                                                  std::string_view name) {
    std::optional<simdjson::dom::element> found;
    for (const auto field : object)
        if (field.key == name)
            found = field.value;
    return found;
}

std::optional<number> as_number(simdjson::dom::element value) {
    switch (value.type()) {
    case simdjson::dom::element_type::INT64:
        return number{std::int64_t{value.get_int64().value_unsafe()}};
    case simdjson::dom::element_type::UINT64:
        return number{static_cast<double>(value.get_uint64().value_unsafe())};
    case simdjson::dom::element_type::DOUBLE:
        return number{value.get_double().value_unsafe()};
    default:
        return std::nullopt;
    }
}

std::optional<std::string_view> as_string(simdjson::dom::element value) {
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS)
        return std::nullopt;
    return text;
}

bool is_truthy(simdjson::dom::element value) {
    switch (value.type()) {
    case simdjson::dom::element_type::BOOL:
        return value.get_bool().value_unsafe();
    case simdjson::dom::element_type::NULL_VALUE:
        return false;
    case simdjson::dom::element_type::INT64:
        return value.get_int64().value_unsafe() != 0;
    case simdjson::dom::element_type::UINT64:
        return value.get_uint64().value_unsafe() != 0;
    case simdjson::dom::element_type::DOUBLE:
        // -0.0 == 0.0, and NaN can't come out of the parser.
        return value.get_double().value_unsafe() != 0.0;
    case simdjson::dom::element_type::STRING:
        return !value.get_string().value_unsafe().empty();
    case simdjson::dom::element_type::ARRAY:
        return value.get_array().value_unsafe().size() != 0;
    case simdjson::dom::element_type::OBJECT:
        return value.get_object().value_unsafe().size() != 0;
    }
    return true;
}

} // namespace keyloom
