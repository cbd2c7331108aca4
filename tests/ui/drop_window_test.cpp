// A dropped image in the real dialog, built by the real job from the demo disc: identification,
// the output choice (the save dialog answered through its seam), the build and its report.

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "package/patch_package.h"
#include "platform/text.h"
#include "platform/win32/file_dialog.h"
#include "support/compressed_image_builder.h"
#include "support/temp_dir.h"
#include "tests/ui/window_driver.h"
#include "tools/demo/demo_disc.h"
#include "ui/shell_seams.h"
#include "ui/tessaly_dlg.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::RunWithDriver;
using test::WindowDriver;

// The window's caption when no build runs; tests expect it back after a finished build and after a
// refusal, so the progress caption must be replaced once the job ends.
const std::wstring kTitle = L"《Quillmoor 2》DISC1 - 汉化补丁";
// The title the save dialog must be given, compared against the recorded call's title.
const std::wstring kSaveTitle = L"选择VoskP2DISC1汉化镜像路径...";
// The status line while the output is being chosen; the refusal test expects it while its box is
// up.
const std::wstring kChoosing = L"请选择汉化版镜像的路径...";
// The status line once the save dialog is cancelled; the refusal test waits for it as the sign
// that the choice has ended.
const std::wstring kCancelled = L"请将原版ISO拖放至上方的图片中";

// What the save dialog was asked to show, and the scripted answers (empty: cancelled).
struct SaveDialogScript {
    // One record per show of the save dialog, copied out of the dialog's OPENFILENAMEW while it is
    // shown so the test can compare it after the window is gone.
    struct Call {
        std::wstring fileName, title, folder, extension;
        DWORD flags = 0;
        std::vector<CFileDialog::FileTypeFilter> filters;
        HWND owner = nullptr;
        UINT typeIndex = 0;  // the file type shown first
    };
    // ScriptedSave runs on the dialog's thread, while the test fills `answers` before the run and
    // reads `calls` after it; the mutex orders the two.
    std::mutex lock;
    std::deque<std::wstring> answers;
    std::vector<Call> calls;
};
// Points at the live Seams' script only between its constructor and destructor; ScriptedSave
// dereferences it without a check, so a save dialog may only be shown while a Seams exists.
SaveDialogScript* s_script = nullptr;

// Stands in for showing the save dialog. It first records what was asked, with each null title,
// folder or extension turned into an empty string so calls compare as text, and then hands out the
// next scripted answer. `typeIndex` is read but never written.
INT_PTR ScriptedSave(const CFileDialog& dialog, std::wstring& path, UINT& typeIndex) {
    std::lock_guard<std::mutex> guard(s_script->lock);
    const OPENFILENAMEW& ofn = dialog.m_ofn;
    s_script->calls.push_back({dialog.FileName(), ofn.lpstrTitle ? ofn.lpstrTitle : L"",
                               ofn.lpstrInitialDir ? ofn.lpstrInitialDir : L"", ofn.lpstrDefExt ? ofn.lpstrDefExt : L"",
                               ofn.Flags, dialog.Filters(), dialog.Owner(), typeIndex});
    // With no answers left the dialog counts as cancelled and `path` is left as it was, so an
    // extra show ends the choice instead of blocking.
    if (s_script->answers.empty()) return IDCANCEL;
    path = s_script->answers.front();
    s_script->answers.pop_front();
    // An empty answer is used up and cancels: the refusal table scripts {refused path, L""}, so
    // the first show returns IDOK with the refused path and the second returns IDCANCEL.
    return path.empty() ? IDCANCEL : IDOK;
}

// The package that the window reads through its seam, made from the demo disc by Seams;
// DemoPackage returns a view into it, so the vector must stay unchanged while a job runs.
std::vector<uint8_t> s_packageBytes;
std::span<const uint8_t> DemoPackage() { return {s_packageBytes.data(), s_packageBytes.size()}; }

// The free-space answer given for every volume; nullopt makes the query fail.
std::optional<uint64_t> s_available;

// The free bytes the demo package's image needs: its 12,588 sectors rounded up to whole MiB. A
// figure, not a call of the rule the window applies, so that a wrong rule cannot agree with itself.
constexpr uint64_t kDemoNeed = 26214400;
// The path is ignored, so the source and the output volume get the same answer.
std::optional<uint64_t> ScriptedAvailable(const fs::path&) { return s_available; }

// Puts the seams back however the test ends.
struct Seams {
    // Owned here; s_script points at it for the lifetime of this object.
    SaveDialogScript script;
    CFileDialog::ShowFunction previousShow;
    std::span<const uint8_t> (*previousPackage)();
    std::optional<uint64_t> (*previousAvailable)(const fs::path&);
    // `spare`: free bytes beyond the need; none: the query fails.
    explicit Seams(const demo::DemoDisc& disc, std::optional<int64_t> spare = int64_t{1} << 40) {
        // The globals are set before any seam is swapped, so the first call through a seam already
        // finds its data.
        s_script = &script;
        s_packageBytes = demo::MakePackage(disc);
        // `spare` is added modulo 2^64: 0 gives exactly kDemoNeed, the default 2^40 gives plenty,
        // and -1 becomes 2^64 - 1, which makes the sum kDemoNeed - 1, one byte short.
        s_available = spare ? std::optional<uint64_t>(kDemoNeed + static_cast<uint64_t>(*spare)) : std::nullopt;
        // SetShowFunction returns the function it replaces; that function is kept so the
        // destructor can put it back.
        previousShow = CFileDialog::SetShowFunction(&ScriptedSave);
        previousPackage = seams::EmbeddedPackage;
        seams::EmbeddedPackage = &DemoPackage;
        previousAvailable = seams::AvailableBytes;
        seams::AvailableBytes = &ScriptedAvailable;
    }
    // Restores all three seams and clears s_script, so a dialog shown after this point finds no
    // script.
    ~Seams() {
        CFileDialog::SetShowFunction(previousShow);
        seams::EmbeddedPackage = previousPackage;
        seams::AvailableBytes = previousAvailable;
        s_script = nullptr;
    }
};

// A drawn picture compresses to more than these; one the X server has not drawn yet (one colour)
// to far less. The message box is small and plain, hence its lower bound.
constexpr uintmax_t kDrawnWindowBytes = 5000;
// The message box's lower bound in bytes, used by AnswerBox when it takes a screenshot.
constexpr uintmax_t kDrawnBoxBytes = 2000;

// Pictures for people to look at, in the build folder; the X server draws a window a little
// after Windows calls it visible, hence the forced paint and the retries.
bool SavePicture(HWND window, const char* name, uintmax_t leastBytes = kDrawnWindowBytes) {
    // Outside Wine no picture is taken and the call reports success, so the tests' shot-taken
    // checks hold on Windows as well.
    if (!test::RunningUnderWine()) return true;
    // TESSALY_SHOT_FOLDER comes from the build, so the picture lands in the build folder.
    const std::string file = std::string(TESSALY_SHOT_FOLDER) + "/" + name;
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // Each try waits 300 ms and then saves the picture; a try passes only if the file reaches
    // `leastBytes`. After 20 s without a pass the result is false.
    return WindowDriver::WaitUntil(
        [&] {
            std::this_thread::sleep_for(300ms);
            return test::SaveWindowPicture(window, TESSALY_IMPORT_TOOL, file, leastBytes);
        },
        20s);
}

// The dialog, noting the caption after every report the job makes.
class ObservedDialog : public CTessaly_Dlg {
public:
    // The base class's report runs first, so the caption read below already shows this report.
    void ReportProgress(uint32_t perMille) override {
        CTessaly_Dlg::ReportProgress(perMille);
        // The window thread is free while the worker waits here: the bar and caption are drawn.
        if (perMille == 30 && m_shotDuringBuild && !m_shotTaken) m_shotTaken = SavePicture(m_hWnd, "tessaly-building.png");
        // Reports come from the worker, while TakeCaptions runs on the driver's thread.
        std::lock_guard<std::mutex> guard(m_lock);
        m_captions.push_back(WindowDriver::Text(m_hWnd));
    }
    // Set before DoModal; only the first report of 30 per mille while the flag is up takes the
    // shot.
    bool m_shotDuringBuild = false;
    // Atomic because the worker writes it and the test body reads it.
    std::atomic<bool> m_shotTaken{false};
    // std::exchange leaves the list empty, so each of the two runs in one dialog gets only its own
    // captions.
    std::vector<std::wstring> TakeCaptions() {
        std::lock_guard<std::mutex> guard(m_lock);
        return std::exchange(m_captions, {});
    }

private:
    std::mutex m_lock;
    std::vector<std::wstring> m_captions;
};

// The folder name holds non-ASCII characters so the wide path handling is exercised. `name` is
// widened byte by byte, so only ASCII names come out right. Anything left from a previous run is
// removed first.
fs::path FreshFolder(const char* name) {
    const fs::path folder = fs::temp_directory_path() / (std::wstring(L"tessaly-drop-测试-") +
                                                          std::wstring(name, name + std::strlen(name)));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// The whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<char> Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A shell drop of `paths` at (120, 80), as Explorer hands it over.
void PostDrop(HWND window, const std::vector<std::wstring>& paths) {
    // One character for the terminator that ends the list, plus each path's length and its own
    // terminator. For paths of 10 and 12 characters that is 1 + 11 + 13 = 25; an empty list gives
    // 1, a drop that carries no file.
    size_t chars = 1;
    for (const auto& p : paths) chars += p.size() + 1;
    // GHND zero-fills the block, so the list's closing terminator is already in place.
    HGLOBAL memory = ::GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    auto* header = static_cast<DROPFILES*>(::GlobalLock(memory));
    // pFiles is the offset of the name list from the start of the header.
    header->pFiles = sizeof(DROPFILES);
    header->pt = {120, 80};
    // fNC FALSE: the point is in client coordinates.
    header->fNC = FALSE;
    // The names are stored as UTF-16.
    header->fWide = TRUE;
    auto* list = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(header) + sizeof(DROPFILES));
    for (const auto& p : paths) {
        // Each copy takes the path's terminator along with it.
        std::memcpy(list, p.c_str(), (p.size() + 1) * sizeof(wchar_t));
        list += p.size() + 1;
    }
    ::GlobalUnlock(memory);
    ::PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
}

// The tests wait for this style to be present after a build or refusal, as the sign that the
// window takes drops again.
bool AcceptsDrops(HWND window) { return (::GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0; }

// `statusMeanwhile` is the status line read while the box is still open.
struct BoxSeen {
    std::wstring message, caption, statusMeanwhile;
    bool shotTaken = false;
};

// Waits up to 60 s for a box. If none comes, an empty BoxSeen is returned, so the callers' text
// checks fail instead of hanging. Otherwise the screenshot is taken before the box is read, OK is
// pressed, and the function returns once no box is left.
BoxSeen AnswerBox(WindowDriver& driver, HWND window, const char* shot = nullptr) {
    BoxSeen seen;
    HWND box = driver.WaitForBox(60s);
    if (box == nullptr) return seen;
    if (shot != nullptr) seen.shotTaken = SavePicture(box, shot, kDrawnBoxBytes);
    seen.message = WindowDriver::BoxMessage(box);
    seen.caption = WindowDriver::Text(box);
    // Control 1001 is the status line, as the other tests read it.
    seen.statusMeanwhile = WindowDriver::ItemText(window, 1001);
    WindowDriver::Press(box, IDOK);
    // Returning only once the box is gone keeps the next step from finding the same box again.
    WindowDriver::WaitUntil([&] { return driver.Boxes().empty(); });
    return seen;
}

TEST(DropAndBuild, DemoDiscTwiceInOneRunGivesTheTranslatedImageAndReportsIt) {
    const demo::DemoDisc disc = demo::MakeDemoDisc({});
    const fs::path folder = FreshFolder("build");
    const fs::path source = folder / L"原版.iso";
    demo::WriteOriginalImage(disc, source);
    // The reference image, written straight from the demo disc. It is also dropped as a second
    // file, so the build's output shows whether only the first file was taken.
    demo::WriteTranslatedImage(disc, folder / L"expected.iso");
    const std::vector<char> expected = Bytes(folder / L"expected.iso");
    ASSERT_FALSE(expected.empty());

    // A spare of 0: the first run has exactly the room it needs.
    Seams seams(disc, 0);
    const fs::path outputs[2] = {folder / L"新镜像一.iso", folder / L"新镜像二.iso"};
    // One output per run; the second run writes a different file.
    seams.script.answers = {outputs[0].wstring(), outputs[1].wstring()};
    ObservedDialog dialog;
    dialog.m_shotDuringBuild = true;
    std::vector<std::wstring> captions[2];
    BoxSeen boxes[2];
    std::wstring captionAfter[2], statusAfter[2];
    bool barHidden[2] = {}, drops[2] = {};
    RunWithDriver([&] { dialog.DoModal(); },
                  [&](WindowDriver& driver) {
                      HWND window = driver.WaitForMainDialog();
                      ASSERT_NE(window, nullptr);
                      for (int run = 0; run < 2; ++run) {
                          // First exactly the room needed, then a volume whose query fails: both go on.
                          if (run == 1) s_available.reset();
                          // Only the first of several dropped files counts.
                          const auto dropped = std::chrono::steady_clock::now();
                          // The second dropped file is the reference image itself; a build that
                          // used it would not give the expected bytes.
                          PostDrop(window, {source.wstring(), (folder / L"expected.iso").wstring()});
                          // Only the first run's box is kept as a picture.
                          boxes[run] = AnswerBox(driver, window, run == 0 ? "tessaly-done-box.png" : nullptr);
                          // For the record, not checked: drop to the box, the screenshots included.
                          std::printf("drop to completion box, run %d: %.2f s\n", run + 1,
                                      std::chrono::duration<double>(std::chrono::steady_clock::now() - dropped).count());
                          // Drops are accepted again only when the job is done, so the readings
                          // below see the window at rest.
                          WindowDriver::WaitUntil([&] { return AcceptsDrops(window); });
                          captions[run] = dialog.TakeCaptions();
                          captionAfter[run] = WindowDriver::Text(window);
                          statusAfter[run] = WindowDriver::ItemText(window, 1001);
                          // Control 1000 is the progress bar; it is expected to be hidden after
                          // each run.
                          barHidden[run] = !::IsWindowVisible(::GetDlgItem(window, 1000));
                          drops[run] = AcceptsDrops(window);
                      }
                      ::PostMessageW(window, WM_CLOSE, 0, 0);
                  });
    EXPECT_TRUE(dialog.m_shotTaken);
    EXPECT_TRUE(boxes[0].shotTaken);
    // Exactly one show of the save dialog per run, with nothing asked again.
    ASSERT_EQ(seams.script.calls.size(), 2u);
    const SaveDialogScript::Call& call = seams.script.calls[0];
    // The proposed name does not follow the dropped file's name.
    EXPECT_EQ(call.fileName, L"TarnelP2_DISC1_cn_1.21.iso");
    EXPECT_EQ(call.title, kSaveTitle);
    // The proposed folder is the source's folder with a trailing backslash.
    EXPECT_EQ(call.folder, folder.wstring() + L"\\");
    EXPECT_EQ(call.extension, L"iso");
    EXPECT_EQ(call.flags, static_cast<DWORD>(OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT));
    ASSERT_EQ(call.filters.size(), 1u);
    EXPECT_EQ(call.typeIndex, 0u);
    EXPECT_EQ(call.filters[0].name, L"VoskP2DISC1汉化镜像");
    EXPECT_EQ(call.filters[0].pattern, L"*.iso");
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_FALSE(captions[run].empty());
        // The first report shows 0.0% and the last shows 100%.
        EXPECT_EQ(captions[run].front(), L"已完成 - 0.0%");
        EXPECT_EQ(captions[run].back(), L"已完成 - 100%");
        EXPECT_EQ(boxes[run].message, L"已成功生成新ISO，无任何异常！");
        EXPECT_EQ(boxes[run].caption, L"提示");
        EXPECT_EQ(boxes[run].statusMeanwhile, L"已生成新ISO，无任何异常");
        EXPECT_EQ(statusAfter[run], L"已生成新ISO，无任何异常");
        EXPECT_EQ(captionAfter[run], kTitle);
        EXPECT_TRUE(barHidden[run]);
        EXPECT_TRUE(drops[run]);
        // Each output must match the reference image byte for byte.
        EXPECT_TRUE(Bytes(outputs[run]) == expected);
    }
    fs::remove_all(folder);
}

// A compressed image (here a CSO, half its blocks deflated) is taken exactly as the ISO inside it:
// the same save dialog, and the same image comes out.
TEST(DropAndBuild, CompressedSourceGivesTheSameImageAsItsIso) {
    const demo::DemoDisc disc = demo::MakeDemoDisc({});
    const fs::path folder = FreshFolder("cso");
    demo::WriteOriginalImage(disc, folder / L"plain.iso");
    demo::WriteTranslatedImage(disc, folder / L"expected.iso");
    const fs::path source = folder / L"原版.cso";
    // The CSO is made from the plain ISO with default options, so the expected output is the same
    // as for the ISO.
    test::WriteFileBytes(source, test::MakeCso(test::ReadFileBytes(folder / L"plain.iso"), {}));
    // The default spare, so free space never decides this test.
    Seams seams(disc);
    const fs::path output = folder / L"新镜像.iso";
    seams.script.answers = {output.wstring()};
    ObservedDialog dialog;
    BoxSeen box;
    RunWithDriver([&] { dialog.DoModal(); },
                  [&](WindowDriver& driver) {
                      HWND window = driver.WaitForMainDialog();
                      ASSERT_NE(window, nullptr);
                      PostDrop(window, {source.wstring()});
                      box = AnswerBox(driver, window);
                      // Waiting for drops before closing lets the job end before the dialog does.
                      WindowDriver::WaitUntil([&] { return AcceptsDrops(window); });
                      ::PostMessageW(window, WM_CLOSE, 0, 0);
                  });
    EXPECT_EQ(box.message, L"已成功生成新ISO，无任何异常！");
    ASSERT_EQ(seams.script.calls.size(), 1u);
    EXPECT_EQ(seams.script.calls[0].fileName, L"TarnelP2_DISC1_cn_1.21.iso");
    EXPECT_EQ(seams.script.calls[0].folder, folder.wstring() + L"\\");
    EXPECT_EQ(seams.script.calls[0].extension, L"iso");
    // The output built from the CSO must equal the one built from the ISO.
    EXPECT_TRUE(Bytes(output) == Bytes(folder / L"expected.iso"));
    fs::remove_all(folder);
}

// Overwrites the first 10 bytes of /UMD_DATA.BIN's original contents, so `code` needs at least 10
// characters; if the disc has no such file, nothing changes.
void SetProductCode(demo::DemoDisc& disc, const char* code) {
    for (auto& file : disc.files) {
        if (file.path != "/UMD_DATA.BIN") continue;
        auto bytes = file.original.Materialise();
        std::memcpy(bytes.data(), code, 10);
        file.original = demo::Contents::Bytes(bytes);
    }
}

TEST(DropAndBuild, SecondDiscIsRefusedAndNothingChanges) {
    demo::DemoDisc disc = demo::MakeDemoDisc({});
    // The seams are set up before the code is changed, so the package is made from the first disc
    // and only the written image carries the other code.
    Seams seams(disc);
    SetProductCode(disc, "KVXM-20418");
    const fs::path folder = FreshFolder("second");
    const fs::path source = folder / L"disc2.iso";
    demo::WriteOriginalImage(disc, source);
    ObservedDialog dialog;
    BoxSeen box;
    std::wstring statusBefore, statusAfter, captionAfter;
    bool drops = false, barHidden = false;
    RunWithDriver([&] { dialog.DoModal(); },
                  [&](WindowDriver& driver) {
                      HWND window = driver.WaitForMainDialog();
                      ASSERT_NE(window, nullptr);
                      // Read before the drop, to show that the refusal leaves the status line as
                      // it was.
                      statusBefore = WindowDriver::ItemText(window, 1001);
                      PostDrop(window, {source.wstring()});
                      box = AnswerBox(driver, window);
                      statusAfter = WindowDriver::ItemText(window, 1001);
                      captionAfter = WindowDriver::Text(window);
                      drops = AcceptsDrops(window);
                      // The bar never appears for a refused disc.
                      barHidden = !::IsWindowVisible(::GetDlgItem(window, 1000));
                      ::PostMessageW(window, WM_CLOSE, 0, 0);
                  });
    EXPECT_EQ(box.message, L"这是《Quillmoor 2》DISC2的镜像！\n\n请拖放DISC1的镜像。");
    EXPECT_EQ(box.caption, L"错误");
    EXPECT_EQ(statusAfter, statusBefore);
    EXPECT_EQ(captionAfter, kTitle);
    EXPECT_TRUE(drops);
    EXPECT_TRUE(barHidden);
    // No save dialog is shown for a refused disc.
    EXPECT_TRUE(seams.script.calls.empty());
    fs::remove_all(folder);
}

// The box a drop of `source` brings up; the window is closed after it is answered.
BoxSeen BoxAfterDrop(const fs::path& source) {
    // Sets up no seams of its own; the caller's Seams must be alive. If the window never appears,
    // the empty BoxSeen is returned.
    ObservedDialog dialog;
    BoxSeen box;
    RunWithDriver([&] { dialog.DoModal(); },
                  [&](WindowDriver& driver) {
                      HWND window = driver.WaitForMainDialog();
                      if (window == nullptr) return;
                      PostDrop(window, {source.wstring()});
                      box = AnswerBox(driver, window);
                      ::PostMessageW(window, WM_CLOSE, 0, 0);
                  });
    return box;
}

// A drop that carries no file name is no drop: the window answers nothing. Shown by a real drop
// right after it, whose box is the first and only one.
TEST(DropAndBuild, DropWithoutAFileIsIgnored) {
    demo::DemoDisc disc = demo::MakeDemoDisc({});
    Seams seams(disc);
    const fs::path folder = FreshFolder("empty-drop");
    const fs::path packed = folder / L"disc.7z";
    std::vector<uint8_t> bytes = test::PatternBytes(1000, 3);
    // These first bytes make the reader name the file as 7z, as the expected message says.
    const std::string mark("7z\xBC\xAF\x27\x1C", 6);
    std::copy(mark.begin(), mark.end(), bytes.begin());
    test::WriteFileBytes(packed, bytes);
    ObservedDialog dialog;
    BoxSeen box;
    // Starts non-zero, so the check below fails if the driver never reaches its count.
    size_t boxesAfter = 99;
    RunWithDriver([&] { dialog.DoModal(); },
                  [&](WindowDriver& driver) {
                      HWND window = driver.WaitForMainDialog();
                      ASSERT_NE(window, nullptr);
                      // The empty drop is posted first, so any box it raised would come before the
                      // real drop's box.
                      PostDrop(window, {});
                      PostDrop(window, {packed.wstring()});
                      box = AnswerBox(driver, window);
                      // Gives a late second box time to appear before the count is taken.
                      std::this_thread::sleep_for(std::chrono::milliseconds(300));
                      boxesAfter = driver.Boxes().size();
                      ::PostMessageW(window, WM_CLOSE, 0, 0);
                  });
    EXPECT_NE(box.message.find(L"'disc.7z' is a 7z file"), std::wstring::npos) << PathToUtf8(box.message);
    // The real drop's box was the only one.
    EXPECT_EQ(boxesAfter, 0u);
    EXPECT_TRUE(seams.script.calls.empty());
    fs::remove_all(folder);
}

// A packed file keeps the wrong-image text, with a line below it that names the format and says
// what to give instead; bytes that show no format get the text alone, as before.
TEST(DropAndBuild, PackedFileIsNamedBelowTheWrongImageText) {
    demo::DemoDisc disc = demo::MakeDemoDisc({});
    Seams seams(disc);
    const fs::path folder = FreshFolder("packed");
    struct Case {
        const wchar_t* name;
        std::string firstBytes;
        std::wstring below;  // empty: the text alone
    };
    // The reader names the file by its whole path: the rest of its line is checked.
    const std::wstring kCsoRefusal = L"' is not a readable CSO image: ";
    const Case cases[] = {
        {L"disc.7z", std::string("7z\xBC\xAF\x27\x1C", 6),
         L"'disc.7z' is a 7z file, not a disc image; give the plain ISO image"},
        {L"disc.pbp", std::string("\0PBP", 4), L"'disc.pbp' is a PBP file, not a disc image; give the plain ISO image"},
        {L"disc.iso", std::string("nothing we know"), L""},
        // A compressed image whose header fails its checks says why (the rest is noise).
        {L"disc.cso", std::string("CISO"), kCsoRefusal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(PathToUtf8(c.name));
        const fs::path source = folder / c.name;
        // 700,000 bytes of pattern, whose start is then overwritten by the case's first bytes.
        std::vector<uint8_t> bytes = test::PatternBytes(700000, 3);
        std::copy(c.firstBytes.begin(), c.firstBytes.end(), bytes.begin());
        test::WriteFileBytes(source, bytes);
        // Each case gets a dialog run of its own, under the suite's shared seams.
        const BoxSeen box = BoxAfterDrop(source);
        const std::wstring wrongImage = L"错误的镜像文件！";
        // rfind(..., 0) == 0 tests for a prefix: the CSO line must begin right after the
        // wrong-image text and a blank line, with a quote mark, and must contain the refusal text
        // somewhere.
        if (c.below != kCsoRefusal)
            EXPECT_EQ(box.message, c.below.empty() ? wrongImage : wrongImage + L"\n\n" + c.below);
        else
            EXPECT_TRUE(box.message.rfind(wrongImage + L"\n\n'", 0) == 0 &&
                        box.message.find(c.below) != std::wstring::npos)
                << PathToUtf8(box.message);
        EXPECT_EQ(box.caption, L"错误");
    }
    // No case reaches the save dialog.
    EXPECT_TRUE(seams.script.calls.empty());
    fs::remove_all(folder);
}

// One refused output choice: the path offered first and the free space that volume reports.
struct RefusalCase {
    const char* name;
    // The first answer, from the source's path.
    std::wstring (*answer)(const fs::path& source);
    // Passed to Seams: extra bytes beyond the need, where -1 means one byte short.
    int64_t spare;
    const wchar_t* message;
};

// gtest prints the case by its name in failure messages.
void PrintTo(const RefusalCase& row, std::ostream* out) { *out << row.name; }

class OutputRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(OutputRefusal, ExplainsThenAsksAgainAndCancellingEndsTheChoice) {
    const RefusalCase& row = GetParam();
    const demo::DemoDisc disc = demo::MakeDemoDisc({});
    Seams seams(disc, row.spare);
    const fs::path folder = FreshFolder(row.name);
    const fs::path source = folder / L"original.iso";
    demo::WriteOriginalImage(disc, source);
    // Kept to show that the refused choice leaves the source untouched.
    const std::vector<char> sourceBefore = Bytes(source);
    // The first answer is refused and the second, being empty, cancels.
    seams.script.answers = {row.answer(source), L""};
    ObservedDialog dialog;
    BoxSeen box;
    std::wstring statusAfter;
    bool drops = false, barHidden = false;
    RunWithDriver([&] { dialog.DoModal(); },
                  [&](WindowDriver& driver) {
                      HWND window = driver.WaitForMainDialog();
                      ASSERT_NE(window, nullptr);
                      PostDrop(window, {source.wstring()});
                      box = AnswerBox(driver, window);
                      // The box is answered before the second show, so the status line shows the
                      // cancellation only after that.
                      WindowDriver::WaitUntil([&] {
                          return WindowDriver::ItemText(window, 1001) == kCancelled;
                      });
                      statusAfter = WindowDriver::ItemText(window, 1001);
                      drops = AcceptsDrops(window);
                      barHidden = !::IsWindowVisible(::GetDlgItem(window, 1000));
                      ::PostMessageW(window, WM_CLOSE, 0, 0);
                  });
    EXPECT_EQ(box.message, row.message);
    EXPECT_EQ(box.caption, L"提示");
    // The status line still shows the choice while the explanation is up.
    EXPECT_EQ(box.statusMeanwhile, kChoosing);
    ASSERT_EQ(seams.script.calls.size(), 2u);
    // The second show proposes the same file name and folder again.
    EXPECT_EQ(seams.script.calls[1].fileName, seams.script.calls[0].fileName);
    EXPECT_EQ(seams.script.calls[1].folder, folder.wstring() + L"\\");
    EXPECT_EQ(statusAfter, kCancelled);
    EXPECT_TRUE(drops);
    EXPECT_TRUE(barHidden);
    EXPECT_TRUE(Bytes(source) == sourceBefore);
    fs::remove_all(folder);
}

// Changes only ASCII letters; every other character is kept, such as the Chinese part of the temp
// folder's path.
std::wstring Upper(std::wstring text) {
    for (auto& c : text)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    return text;
}

// Three ways of naming the source that must be taken as the source itself, and a volume one byte
// short.
INSTANTIATE_TEST_SUITE_P(
    Table, OutputRefusal,
    ::testing::Values(
        RefusalCase{"SourceItself", [](const fs::path& s) { return s.wstring(); }, int64_t{1} << 40,
                    L"请选择与原版镜像不同的路径！"},
        RefusalCase{"SourceInCapitals", [](const fs::path& s) { return Upper(s.wstring()); }, int64_t{1} << 40,
                    L"请选择与原版镜像不同的路径！"},
        RefusalCase{"SourceThroughAnAlias",
                    [](const fs::path& s) { return (s.parent_path() / L"." / s.filename()).wstring(); },
                    int64_t{1} << 40, L"请选择与原版镜像不同的路径！"},
        RefusalCase{"VolumeOneByteShort", [](const fs::path& s) { return (s.parent_path() / L"new.iso").wstring(); },
                    int64_t{-1}, L"磁盘空间不足，请选择其他分区！"}),
    [](const ::testing::TestParamInfo<RefusalCase>& row) { return std::string(row.param.name); });

TEST(DropAndBuild, SourceFailingVerificationIsReportedAsSuch) {
    demo::DemoDisc disc = demo::MakeDemoDisc({});
    Seams seams(disc);
    // BGM.PBD's original contents become a pattern 70,000 bytes longer, so the source no longer
    // matches what the package expects for that file.
    for (auto& file : disc.files)
        if (file.path == "/PSP_GAME/USRDIR/BGM.PBD") file.original = demo::Contents::Pattern(4242, file.original.size + 70000);
    const fs::path folder = FreshFolder("verify");
    const fs::path source = folder / L"changed.iso";
    demo::WriteOriginalImage(disc, source);
    seams.script.answers = {(folder / L"out.iso").wstring()};
    ObservedDialog dialog;
    BoxSeen box;
    std::wstring statusAfter;
    RunWithDriver([&] { dialog.DoModal(); },
                  [&](WindowDriver& driver) {
                      HWND window = driver.WaitForMainDialog();
                      ASSERT_NE(window, nullptr);
                      PostDrop(window, {source.wstring()});
                      box = AnswerBox(driver, window);
                      WindowDriver::WaitUntil([&] { return AcceptsDrops(window); });
                      statusAfter = WindowDriver::ItemText(window, 1001);
                      ::PostMessageW(window, WM_CLOSE, 0, 0);
                  });
    EXPECT_EQ(box.message, L"已生成新ISO，但部份文件未能通过校验，生成的新ISO可能不可用！\n建议更换原版ISO后重试。");
    EXPECT_EQ(box.caption, L"提示");
    // After a build with failed checks, the status line gets the shorter text without the no-fault
    // part.
    EXPECT_EQ(statusAfter, L"已生成新ISO");
    fs::remove_all(folder);
}

// Holds the real job at its first report after the output is open, until the test lets it go on
// or the close path raises the cancel flag, so that the close question meets a running build.
class GatedDialog : public ObservedDialog {
public:
    // Runs on the worker. At the report of 31 per mille it raises `m_held` and then polls every 5
    // ms until the test opens the gate or the cancel flag is raised, whichever comes first.
    void ReportProgress(uint32_t perMille) override {
        ObservedDialog::ReportProgress(perMille);
        if (perMille != 31) return;
        m_held = true;
        while (!m_gateOpen && !CancelFlag()) std::this_thread::sleep_for(5ms);
    }
    // Atomic because the worker and the driver's thread both use these.
    std::atomic<bool> m_held{false}, m_gateOpen{false};
};

// An open without sharing fails while any other handle to the file is open.
bool NobodyHasItOpen(const fs::path& path) {
    // A share mode of 0 fails while any other handle to the file is open.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // Any failure, including a missing file, counts as the file being held open.
    if (file == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(file);
    return true;
}

struct CloseCase {
    const char* name;
    // Also decides the branch the test takes.
    int answer;  // to question 158
};

void PrintTo(const CloseCase& row, std::ostream* out) { *out << row.name; }

class CloseDuringRealBuild : public ::testing::TestWithParam<CloseCase> {};

// No: the build goes on and is reported as usual. Yes: the build stops at its next cancel test,
// nothing is reported, the program ends with both files closed and the source untouched.
TEST_P(CloseDuringRealBuild, AnswerDecidesBetweenFinishingAndStopping) {
    const CloseCase& row = GetParam();
    const demo::DemoDisc disc = demo::MakeDemoDisc({});
    // The default spare, so only the close question decides the outcome.
    Seams seams(disc);
    const fs::path folder = FreshFolder(row.name);
    const fs::path source = folder / L"original.iso";
    const fs::path output = folder / L"新镜像.iso";
    demo::WriteOriginalImage(disc, source);
    demo::WriteTranslatedImage(disc, folder / L"expected.iso");
    const std::vector<char> sourceBefore = Bytes(source);
    seams.script.answers = {output.wstring()};
    GatedDialog dialog;
    // The value DoModal returns, checked in the Yes case.
    INT_PTR ended = 0;
    std::wstring question;
    BoxSeen completion;
    size_t boxesAfterYes = 0;
    bool aliveAfterNo = false;
    RunWithDriver([&] { ended = dialog.DoModal(); },
                  [&](WindowDriver& driver) {
                      HWND window = driver.WaitForMainDialog();
                      ASSERT_NE(window, nullptr);
                      PostDrop(window, {source.wstring()});
                      // The close is posted only once the worker is held, so the question always
                      // meets a running build.
                      ASSERT_TRUE(WindowDriver::WaitUntil([&] { return dialog.m_held.load(); }, 60s));
                      ::PostMessageW(window, WM_CLOSE, 0, 0);
                      // The box found is the close question; its text is checked after the run.
                      HWND box = driver.WaitForBox();
                      ASSERT_NE(box, nullptr);
                      question = WindowDriver::BoxMessage(box);
                      WindowDriver::Press(box, row.answer);
                      // No: the dialog must still exist once the question is gone, and only then
                      // is the gate opened so the build goes on to its usual completion box.
                      if (row.answer == IDNO) {
                          ASSERT_TRUE(WindowDriver::WaitUntil([&] { return driver.Boxes().empty(); }));
                          aliveAfterNo = driver.MainDialogExists();
                          dialog.m_gateOpen = true;
                          completion = AnswerBox(driver, window);
                          WindowDriver::WaitUntil([&] { return AcceptsDrops(window); });
                          ::PostMessageW(window, WM_CLOSE, 0, 0);
                          return;
                      }
                      // Yes: counts any box that appears before the dialog ends; none are
                      // expected.
                      boxesAfterYes = driver.BoxesUntilTheDialogEnds();
                  });
    EXPECT_EQ(question, L"正在生成新镜像，中断并退出？");
    // In both cases the flag is expected to be down once DoModal has returned.
    EXPECT_FALSE(dialog.CancelFlag());
    EXPECT_TRUE(Bytes(source) == sourceBefore);
    if (row.answer == IDNO) {
        EXPECT_TRUE(aliveAfterNo);
        EXPECT_EQ(completion.message, L"已成功生成新ISO，无任何异常！");
        EXPECT_TRUE(Bytes(output) == Bytes(folder / L"expected.iso"));
    } else {
        // Stopping ends the dialog with IDCANCEL.
        EXPECT_EQ(ended, IDCANCEL);
        EXPECT_EQ(boxesAfterYes, 0u);  // no completion box
        // The stopped build leaves an output that is not the full image.
        EXPECT_NE(Bytes(output), Bytes(folder / L"expected.iso"));
    }
    // Neither file may still be held open after the dialog has ended, in either case.
    EXPECT_TRUE(NobodyHasItOpen(output));
    EXPECT_TRUE(NobodyHasItOpen(source));
    fs::remove_all(folder);
}

// The case names become the test names.
INSTANTIATE_TEST_SUITE_P(Answers, CloseDuringRealBuild,
                         ::testing::Values(CloseCase{"No", IDNO}, CloseCase{"Yes", IDYES}),
                         [](const ::testing::TestParamInfo<CloseCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tessaly
