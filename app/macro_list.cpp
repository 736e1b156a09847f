// SPDX-License-Identifier: MIT
#include "app/macro_list.hpp"

#include "macro/macro_file.hpp"

namespace keyloom {

void refresh_list(main_window& window) {
    window.set_list_rows({macro_file_name});
}

} // namespace keyloom
