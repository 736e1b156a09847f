// SPDX-License-Identifier: MIT
// What Windows shows of keyloom.exe besides its window's contents: the icon of the window's
// caption and task bar button, and the version Explorer's Properties read from the file.
#include "platform/main_window.hpp"
#include "tests/win32/support/desktop.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keyloom {
namespace {

// The colour at (x, y) of `icon` drawn at size x size over black.
COLORREF icon_pixel(HICON icon, int size, int x, int y) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, size, size);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, size, size};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
    const COLORREF c = GetPixel(dc, x, y);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return c;
}

// The recording dot of Keyloom's drawing, a little above the middle: a red no stock icon has.
bool is_record_red(COLORREF c) {
    return GetRValue(c) > 180 && GetGValue(c) < 100 && GetBValue(c) < 100;
}

// The class icons the window registers, here in the test's own process (Wine answers
// GetClassLongPtr for other processes' windows with nothing); the test program carries the same
// resources as keyloom.exe. The real keyloom.exe's icon on the desktop is x11_icon_test.py's.
TEST(keyloom_exe_face, the_window_registers_keyloom_s_icon_at_both_sizes) {
    auto window = make_main_window({});
    HWND hwnd = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM found) {
            wchar_t cls[64] = {};
            GetClassNameW(w, cls, 64);
            if (std::wstring(cls) != L"KeyloomMainWindow")
                return TRUE;
            *reinterpret_cast<HWND*>(found) = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&hwnd));
    ASSERT_NE(hwnd, nullptr);
    const auto big = reinterpret_cast<HICON>(GetClassLongPtrW(hwnd, GCLP_HICON));
    const auto small = reinterpret_cast<HICON>(GetClassLongPtrW(hwnd, GCLP_HICONSM));
    ASSERT_NE(big, nullptr);
    ASSERT_NE(small, nullptr);
    for (const auto& [icon, size] : {std::pair{big, GetSystemMetrics(SM_CXICON)},
                                     std::pair{small, GetSystemMetrics(SM_CXSMICON)}}) {
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bm{};
        GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        EXPECT_EQ(bm.bmWidth, size) << "the image of that size from the .ico, not a scaled one";
        EXPECT_TRUE(is_record_red(icon_pixel(icon, size, size / 2, size * 116 / 256)))
            << "size " << size;
    }
}

std::wstring version_string(const std::vector<char>& block, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || length == 0)
        return {};
    return static_cast<const wchar_t*>(value);
}

TEST(keyloom_exe_face, properties_show_the_project_s_version_and_names) {
    const std::wstring exe = testing::widen(KEYLOOM_EXE);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource";
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, block.data()));

    const std::wstring version = testing::widen(KEYLOOM_VERSION);
    EXPECT_EQ(version_string(block, L"ProductVersion"), version);
    EXPECT_EQ(version_string(block, L"FileVersion"), version);
    EXPECT_EQ(version_string(block, L"ProductName"), L"Keyloom");
    EXPECT_EQ(version_string(block, L"OriginalFilename"), L"keyloom.exe");
    EXPECT_NE(version_string(block, L"FileDescription"), L"");
    EXPECT_NE(version_string(block, L"LegalCopyright").find(L"The Keyloom developers"),
              std::wstring::npos);

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    const std::wstring numbers = std::to_wstring(HIWORD(fixed->dwProductVersionMS)) + L"." +
                                 std::to_wstring(LOWORD(fixed->dwProductVersionMS)) + L"." +
                                 std::to_wstring(HIWORD(fixed->dwProductVersionLS));
    EXPECT_EQ(numbers, version);
    EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

} // namespace
} // namespace keyloom
