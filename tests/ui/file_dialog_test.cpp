// The save dialog class: its filter notation, its settings reaching the replaceable show
// function, and the platform's real dialog driven under Wine.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/win32/file_dialog.h"
#include "tests/ui/window_driver.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using test::RunWithDriver;
using test::WindowDriver;

struct FilterCase {
    const char* name;
    const wchar_t* filter;
    std::vector<std::pair<std::wstring, std::wstring>> recipes;
};

void PrintTo(const FilterCase& row, std::ostream* out) { *out << row.name; }

class FilterNotation : public ::testing::TestWithParam<FilterCase> {};

// Flattening ParseFilter's results into plain pairs lets one EXPECT_EQ check the count, the order
// and both texts of every entry.
TEST_P(FilterNotation, SplitsIntoNameAndPatternPairs) {
    std::vector<std::pair<std::wstring, std::wstring>> recipes;
    for (const CFileDialog::FileTypeFilter& recipe : CFileDialog::ParseFilter(GetParam().filter))
        recipes.emplace_back(recipe.name, recipe.pattern);
    EXPECT_EQ(recipes, GetParam().recipes);
}

// The rows show that the first doubled bar ends the list, so "B|*.b" after it is dropped. A name
// with no pattern gives no entry, and an empty string gives an empty list. The lambda turns each
// row's name into the test name, so the names must be unique and made of identifier characters.
INSTANTIATE_TEST_SUITE_P(
    Table, FilterNotation,
    ::testing::Values(FilterCase{"TheProgramsFilter", L"VoskP2DISC1汉化镜像|*.iso||", {{L"VoskP2DISC1汉化镜像", L"*.iso"}}},
                      FilterCase{"TwoFilters", L"镜像|*.iso|全部|*.*||", {{L"镜像", L"*.iso"}, {L"全部", L"*.*"}}},
                      FilterCase{"DoubledBarEndsTheList", L"A|*.a||B|*.b||", {{L"A", L"*.a"}}},
                      FilterCase{"NameWithoutPattern", L"A||", {}}, FilterCase{"Empty", L"", {}}),
    [](const ::testing::TestParamInfo<FilterCase>& row) { return std::string(row.param.name); });

// A show function is a plain function pointer and cannot capture, so ChooseFixedPath copies what
// DoModal handed it into these globals for the test to check afterwards.
const CFileDialog* s_shown = nullptr;
std::wstring s_shownTitle, s_shownFolder, s_shownExtension, s_shownName;
DWORD s_shownFlags = 0;

// Stands in for the real dialog. It records the settings as DoModal passes them, then answers IDOK
// with a fixed path and opens no window. The file type index is left as given.
INT_PTR ChooseFixedPath(const CFileDialog& dialog, std::wstring& path, UINT&) {
    s_shown = &dialog;
    s_shownTitle = dialog.m_ofn.lpstrTitle;
    s_shownFolder = dialog.m_ofn.lpstrInitialDir;
    s_shownExtension = dialog.m_ofn.lpstrDefExt;
    s_shownName = dialog.FileName();
    s_shownFlags = dialog.m_ofn.Flags;
    path = L"D:\\out\\new.iso";
    return IDOK;
}

// Writes a path and answers IDCANCEL, so the test can show that a cancelled dialog does not take
// that path.
INT_PTR Cancel(const CFileDialog&, std::wstring& path, UINT&) {
    path = L"ignored";
    return IDCANCEL;
}

TEST(FileDialog, DoModalGoesThroughTheShowFunctionWithTheSettings) {
    // SetShowFunction returns the function it replaces. Restoring that function at the end lets
    // later tests, such as the platform one, reach the real dialog.
    const CFileDialog::ShowFunction original = CFileDialog::SetShowFunction(&ChooseFixedPath);
    std::wstring name = L"TarnelP2_DISC1_cn_1.21.iso";
    std::wstring filter = L"VoskP2DISC1汉化镜像|*.iso||";
    CFileDialog dialog(L"iso", name.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter.c_str(), nullptr);
    // The name and the filter are copied: the caller's texts may change afterwards.
    name = L"changed";
    filter = L"changed";
    // Title and initial folder are set straight on m_ofn after construction. Both point at
    // literals, which outlive DoModal.
    dialog.m_ofn.lpstrTitle = L"选择VoskP2DISC1汉化镜像路径...";
    dialog.m_ofn.lpstrInitialDir = L"C:\\Images\\";
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPathName(), L"D:\\out\\new.iso");
    EXPECT_EQ(s_shown, &dialog);
    EXPECT_EQ(s_shownTitle, L"选择VoskP2DISC1汉化镜像路径...");
    EXPECT_EQ(s_shownFolder, L"C:\\Images\\");
    EXPECT_EQ(s_shownExtension, L"iso");
    EXPECT_EQ(s_shownName, L"TarnelP2_DISC1_cn_1.21.iso");
    // 6 is OFN_HIDEREADONLY (0x4) plus OFN_OVERWRITEPROMPT (0x2), so the constructor's flags reach
    // the show function exactly as given.
    EXPECT_EQ(s_shownFlags, static_cast<DWORD>(6));
    // ASSERT ends the test on a wrong count, so the [0] below never indexes an empty list.
    ASSERT_EQ(dialog.Filters().size(), 1u);
    EXPECT_EQ(dialog.Filters()[0].name, L"VoskP2DISC1汉化镜像");

    CFileDialog::SetShowFunction(&Cancel);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // It is still the path from the first call, not "ignored": a cancelled DoModal keeps the
    // earlier result.
    EXPECT_EQ(dialog.GetPathName(), L"D:\\out\\new.iso");
    CFileDialog::SetShowFunction(original);
}

UINT s_typeShown = 0;

// Records the 1-based type index DoModal passed in, then reports the second filter pair as chosen.
INT_PTR ChooseSecondType(const CFileDialog&, std::wstring& path, UINT& typeIndex) {
    s_typeShown = typeIndex;
    typeIndex = 2;
    path = L"D:\\out\\new.cso";
    return IDOK;
}

// Changes the index and cancels, so the test can check that a cancel keeps the earlier index.
INT_PTR CancelAfterChoosingType(const CFileDialog&, std::wstring&, UINT& typeIndex) {
    typeIndex = 3;
    return IDCANCEL;
}

// The file type goes in as the one shown first and comes back as the one chosen; a cancelled
// dialog leaves it as it was.
TEST(FileDialog, TheChosenFileTypeComesBackInTheFilterIndex) {
    const CFileDialog::ShowFunction original = CFileDialog::SetShowFunction(&ChooseSecondType);
    CFileDialog dialog(L"iso", L"new.iso", OFN_OVERWRITEPROMPT, L"镜像|*.iso|CSO|*.cso||", nullptr);
    dialog.m_ofn.nFilterIndex = 1;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(s_typeShown, 1u);
    EXPECT_EQ(dialog.m_ofn.nFilterIndex, 2u);
    CFileDialog::SetShowFunction(&CancelAfterChoosingType);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // It is still 2, not 3, so the index written by a cancelled show is dropped.
    EXPECT_EQ(dialog.m_ofn.nFilterIndex, 2u);
    CFileDialog::SetShowFunction(original);
}

// Wine's own save dialog: the title, the default name in the name box, the filter text, the
// initial folder, and the default extension added to a typed name.
TEST(FileDialog, PlatformDialogShowsTheSettingsAndAddsTheExtension) {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    // A folder name with a space and non-ASCII characters checks that wide paths reach the real
    // dialog intact.
    const std::filesystem::path folder = std::filesystem::path(temp) / L"保存 测试";
    std::filesystem::create_directories(folder);
    const std::wstring initialDir = folder.wstring() + L"\\";

    CFileDialog dialog(L"iso", L"TarnelP2_DISC1_cn_1.21.iso", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       L"VoskP2DISC1汉化镜像|*.iso||", nullptr);
    dialog.m_ofn.lpstrTitle = L"选择VoskP2DISC1汉化镜像路径...";
    // m_ofn keeps only the pointer, so initialDir must stay alive until DoModal returns.
    dialog.m_ofn.lpstrInitialDir = initialDir.c_str();

    INT_PTR result = 0;
    std::wstring shownName, shownFilter;
    bool found = false;
    // The first function blocks in DoModal until the dialog closes. The second finds the dialog,
    // reads it, fills in a name and presses OK; only that press lets DoModal return.
    RunWithDriver([&] { result = dialog.DoModal(); },
                  [&](WindowDriver&) {
                      HWND box = nullptr;
                      found = WindowDriver::WaitUntil([&] {
                          // "#32770" is the standard dialog window class. The title tells this
                          // dialog apart, and waiting for visibility avoids reading controls
                          // before they are filled.
                          box = ::FindWindowW(L"#32770", L"选择VoskP2DISC1汉化镜像路径...");
                          return box != nullptr && ::IsWindowVisible(box);
                      });
                      // If the dialog never showed, nothing is read or pressed, and the
                      // ASSERT_TRUE below fails the test.
                      if (!found) return;
                      // Wine's layout: the name box 1152 and the type list 1136.
                      shownName = WindowDriver::ItemText(box, 1152);
                      shownFilter = WindowDriver::ItemText(box, 1136);
                      ::SendDlgItemMessageW(box, 1152, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"新镜像"));
                      WindowDriver::Press(box, IDOK);
                  });
    ASSERT_TRUE(found);
    EXPECT_EQ(shownName, L"TarnelP2_DISC1_cn_1.21.iso");
    // Only containment is checked, because the type list text may hold more than the name. The
    // full text is printed on failure.
    EXPECT_NE(shownFilter.find(L"VoskP2DISC1汉化镜像"), std::wstring::npos) << shownFilter;
    EXPECT_EQ(result, IDOK);
    // The result is the typed name plus ".iso", placed in the initial folder. Comparing as paths
    // avoids depending on the exact spelling of the separators.
    EXPECT_EQ(std::filesystem::path(dialog.GetPathName()), folder / L"新镜像.iso");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tessaly
