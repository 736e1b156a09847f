// SPDX-License-Identifier: MIT
#pragma once

// Resource ids shared by keyloom.rc and the code; plain macros, as the resource compiler reads
// only the preprocessor's part of C.
// The lowest icon id is the one Explorer shows for the program.
#define KEYLOOM_ICON_ID 1
