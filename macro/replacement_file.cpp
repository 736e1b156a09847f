// SPDX-License-Identifier: MIT
#include "macro/replacement_file.hpp"

#include <random>
#include <string>
#include <system_error>

namespace keyloom {

namespace {

constexpr std::string_view name_letters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t random_letters = 6;

std::string temporary_prefix(const std::filesystem::path& target) {
    std::string prefix = ".";
    prefix += target.filename().string();
    prefix += '.';
    return prefix;
}

[[noreturn]] void fail(std::error_code error, std::string_view what,
                       const std::filesystem::path& where) {
    std::string message(what);
    message += ' ';
    message += where.string();
    throw std::system_error(error, message);
}

void remove_abandoned_temporaries(const std::filesystem::path& folder,
                                  const std::filesystem::path& target) {
    const std::string target_name = target.filename().string();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec))
        if (is_replacement_temporary(it->path().filename().string(), target_name))
            remove_if_abandoned(it->path());
}

} // namespace

bool is_replacement_temporary(std::string_view name, std::string_view target_name) {
    if (name.size() != target_name.size() + 2 + random_letters || name[0] != '.' ||
        name.substr(1, target_name.size()) != target_name || name[target_name.size() + 1] != '.')
        return false;
    return name.substr(target_name.size() + 2).find_first_not_of(name_letters) ==
           std::string_view::npos;
}

unsigned replacement_mode(std::optional<unsigned> old_mode, unsigned umask) {
    if (old_mode)
        return (*old_mode & 0666u) | 0600u;
    return 0666u & ~umask;
}

replacement_file::replacement_file(const std::filesystem::path& target)
    : target_(target),
      folder_(target.has_parent_path() ? target.parent_path() : std::filesystem::path(".")) {
    std::random_device seed;
    std::mt19937 pick(seed());
    std::uniform_int_distribution<std::size_t> letter(0, name_letters.size() - 1);
    const std::string prefix = temporary_prefix(target_);
    // A name is tried again only when it is taken, or when another save's clean-up took the new
    // file away before it was held.
    for (int attempt = 0; attempt < 100 && !is_open(file_); ++attempt) {
        std::string name = prefix;
        for (std::size_t i = 0; i < random_letters; ++i)
            name += name_letters[letter(pick)];
        temp_ = folder_ / name;
        std::error_code error;
        file_ = create_held(temp_, error);
        if (error)
            fail(error, "cannot create a temporary file in", folder_);
    }
    if (!is_open(file_))
        fail(std::make_error_code(std::errc::file_exists), "cannot create a temporary file in",
             folder_);
    if (const std::error_code error = take_on_old_file(file_, target_)) {
        remove_held(file_, temp_);
        fail(error, "cannot set the mode of", temp_);
    }
}

replacement_file::~replacement_file() {
    if (is_open(file_))
        remove_held(file_, temp_);
}

void replacement_file::write(std::string_view data) {
    while (!data.empty()) {
        std::size_t written = 0;
        if (const std::error_code error = write_some(file_, data, written))
            fail(error, "cannot write", temp_);
        if (written == 0)
            fail(std::make_error_code(std::errc::io_error), "cannot write", temp_);
        data.remove_prefix(written);
    }
}

void replacement_file::commit() {
    if (const std::error_code error = flush_to_disk(file_))
        fail(error, "cannot flush", temp_);
    // Renamed while still held: between a close and the rename another save's clean-up could
    // take the file away.
    if (const std::error_code error = rename_over(file_, temp_, target_))
        fail(error, "cannot replace", target_);
    // The content is already flushed, so what the close reports changes nothing.
    close_file(file_);
    file_ = {};
    // Makes the rename itself durable. The new file is already in place, so a failure here is
    // not a failed save.
    sync_folder(folder_);
    remove_abandoned_temporaries(folder_, target_);
}

} // namespace keyloom
