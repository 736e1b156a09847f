#include "app/macro_list.hpp"

#include "app/texts.hpp"

namespace keyloom {

void refresh_list(main_window& window) {
    window.set_list_rows({texts::macro_file});
}

} // namespace keyloom
