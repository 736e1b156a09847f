// SPDX-License-Identifier: MIT
#include "platform/wayland/sway_replies.hpp"

#include <simdjson.h>

namespace keyloom::wayland {

namespace {

using simdjson::dom::element;

std::optional<element> parse(simdjson::dom::parser& parser, std::string_view json) {
    element doc;
    if (parser.parse(simdjson::padded_string(json)).get(doc) != simdjson::SUCCESS)
        return std::nullopt;
    return doc;
}

int int_of(element e, const char* key) {
    std::int64_t v = 0;
    if (e[key].get(v) != simdjson::SUCCESS) {
        double d = 0;
        if (e[key].get(d) == simdjson::SUCCESS)
            v = static_cast<std::int64_t>(d);
    }
    return static_cast<int>(v);
}

std::optional<desktop_rect> rect_of(element e, const char* key) {
    element r;
    if (e[key].get(r) != simdjson::SUCCESS)
        return std::nullopt;
    return desktop_rect{int_of(r, "x"), int_of(r, "y"), int_of(r, "width"), int_of(r, "height")};
}

std::string_view text_of(element e, const char* key) {
    std::string_view s;
    if (e[key].get(s) != simdjson::SUCCESS)
        return {};
    return s;
}

struct window_search {
    pid_t pid;
    std::string_view title;
    std::optional<desktop_rect> any;   // the first window of the process
    std::optional<desktop_rect> named; // the first with the title
};

void walk(element node, window_search& s) {
    std::int64_t pid = 0;
    if (node["pid"].get(pid) == simdjson::SUCCESS && pid == s.pid) {
        const auto outer = rect_of(node, "rect");
        const auto inner = rect_of(node, "window_rect");
        if (outer && inner) {
            const desktop_rect content{outer->x + inner->x, outer->y + inner->y, inner->width,
                                       inner->height};
            if (!s.any)
                s.any = content;
            if (!s.named && text_of(node, "name") == s.title)
                s.named = content;
        }
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        simdjson::dom::array list;
        if (node[children].get(list) == simdjson::SUCCESS)
            for (element child : list)
                walk(child, s);
    }
}

} // namespace

std::vector<desktop_rect> outputs_from_reply(std::string_view json) {
    simdjson::dom::parser parser;
    std::vector<desktop_rect> out;
    const auto doc = parse(parser, json);
    simdjson::dom::array list;
    if (!doc || doc->get(list) != simdjson::SUCCESS)
        return out;
    for (element o : list) {
        bool active = true;
        if (o["active"].get(active) == simdjson::SUCCESS && !active)
            continue;
        if (const auto r = rect_of(o, "rect"); r && r->width > 0 && r->height > 0)
            out.push_back(*r);
    }
    return out;
}

std::optional<accel_config> accel_from_reply(std::string_view json, std::string_view identifier) {
    simdjson::dom::parser parser;
    const auto doc = parse(parser, json);
    simdjson::dom::array list;
    if (!doc || doc->get(list) != simdjson::SUCCESS)
        return std::nullopt;
    for (element input : list) {
        if (!identifier.empty() ? text_of(input, "identifier") != identifier
                                : text_of(input, "type") != "pointer")
            continue;
        element lib;
        if (input["libinput"].get(lib) != simdjson::SUCCESS)
            continue;
        const std::string_view profile = text_of(lib, "accel_profile");
        if (profile != "flat" && profile != "adaptive")
            continue;
        accel_config c;
        c.profile = profile == "flat" ? accel_profile::flat : accel_profile::adaptive;
        double speed = 0;
        if (lib["accel_speed"].get(speed) == simdjson::SUCCESS)
            c.speed = speed;
        return c;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> active_layout_from_reply(std::string_view json,
                                                      std::string_view identifier) {
    simdjson::dom::parser parser;
    const auto doc = parse(parser, json);
    simdjson::dom::array list;
    if (!doc || doc->get(list) != simdjson::SUCCESS)
        return std::nullopt;
    std::optional<std::uint32_t> first;
    for (element input : list) {
        std::int64_t index = 0;
        if (text_of(input, "type") != "keyboard" ||
            input["xkb_active_layout_index"].get(index) != simdjson::SUCCESS || index < 0)
            continue;
        if (text_of(input, "identifier") == identifier)
            return static_cast<std::uint32_t>(index);
        if (!first)
            first = static_cast<std::uint32_t>(index);
    }
    return first;
}

bool commands_succeeded(std::string_view json) {
    simdjson::dom::parser parser;
    const auto doc = parse(parser, json);
    simdjson::dom::array list;
    if (!doc || doc->get(list) != simdjson::SUCCESS || list.size() == 0)
        return false;
    for (element result : list) {
        bool success = false;
        if (result["success"].get(success) != simdjson::SUCCESS || !success)
            return false;
    }
    return true;
}

std::optional<desktop_rect> window_from_reply(std::string_view json, pid_t pid,
                                              std::string_view title) {
    simdjson::dom::parser parser;
    const auto doc = parse(parser, json);
    if (!doc)
        return std::nullopt;
    window_search s{pid, title, {}, {}};
    walk(*doc, s);
    return s.named ? s.named : s.any;
}

std::string sway_input_identifier(int vendor, int product, std::string_view name) {
    std::string id = std::to_string(vendor) + ":" + std::to_string(product) + ":";
    for (const char c : name)
        id += c == ' ' ? '_' : c;
    return id;
}

} // namespace keyloom::wayland
