// The program's resources as the system sees them: the texts, dialog 102, the picture (and that
// its link areas are drawn exactly where the hot spots are), the icon, the version block, the
// manifest and the embedded package. The test program links the same compiled resources as
// Tessaly.exe.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "package/patch_package.h"
#include "platform/win32/image.h"
#include "tests/ui/window_driver.h"
#include "ui/hot_spot.h"
#include "ui/message_catalogue.h"
#include "ui/shell_seams.h"
#include "ui/tessaly_dlg.h"

namespace tessaly {
namespace {

// The texts as the program must show them, written here independently of the list they are
// generated from, so a wrong encoding or a changed text cannot pass.
const struct {
    // The resource id the text must load under; the test requires the rows to run from 133 upward
    // without gaps.
    int id;
    // The exact wide text, compared character for character with what the string table and the
    // catalogue return.
    const wchar_t* text;
} kExpectedTexts[] = {
    {133, L"《Quillmoor 2》DISC1 - 汉化补丁"},
    {134, L"TarnelP2_DISC1_cn%s%s.iso"},
    {135, L"提示"},
    {136, L"错误"},
    {137, L"询问"},
    {138, L"补丁已损坏，退出！"},
    {139, L"读取资源文件出错，可能是补丁已损坏！"},
    {140, L"iso"},
    {141, L"VoskP2DISC1汉化镜像|*.iso||"},
    {142, L"选择VoskP2DISC1汉化镜像路径..."},
    {143, L"请选择与原版镜像不同的路径！"},
    {144, L"磁盘空间不足，请选择其他分区！"},
    {145, L"错误的镜像文件！"},
    {146, L"这是《Quillmoor 2》DISC2的镜像！\n\n请拖放DISC1的镜像。"},
    {147, L"这是前作《Quillmoor》的镜像！\n\n请拖放《Quillmoor 2》DISC1的镜像。"},
    {148, L"这是前作特典《Quillmoor EX》的镜像！\n\n请拖放《Quillmoor 2》DISC1的镜像。"},
    {149, L"打开原版镜像时出错！"},
    {150, L"创建新ISO时出错！"},
    {151, L"从原版镜像中查找文件时出错！"},
    {152, L"读写出错，未能生成新ISO！"},
    {153, L"发送未知错误，未能生成新ISO！"},
    {154, L"已成功生成新ISO，无任何异常！"},
    {155, L"已生成新ISO，但部份文件未能通过校验，生成的新ISO可能不可用！\n建议更换原版ISO后重试。"},
    {156, L"已完成 - %2.1f%%"},
    {157, L"已完成 - 100%"},
    {158, L"正在生成新镜像，中断并退出？"},
    {159, L"请将原版ISO拖放至上方的图片中"},
    {160, L"请选择汉化版镜像的路径..."},
    {161, L"正在生成汉化版镜像..."},
    {162, L"已生成新ISO，无任何异常"},
    {163, L"已生成新ISO"},
    {164, L"取消了应用补丁"},
    {165, L"生成ISO时出错！"},
    {166, L"VoskP2DISC1汉化镜像（CSO压缩）|*.cso||"},
    {167, L"选择原版镜像…"},
    {168, L"保存新镜像…"},
    {169, L"下载新镜像"},
    {170, L"取消"},
    {171, L"正在检查原版镜像…"},
    {172, L"新镜像有 %s，生成时占用本网页的存储空间；下载或保存时设备上还需要同样大小的空间，共 %s。"},
    {173, L"存储空间不足，未能生成新ISO！\n浏览器只允许本网页再使用 %s，而新镜像需要 %s。"},
    {174,
     L"请清理设备上的空间后重试：此浏览器允许网页使用的空间取决于磁盘的剩余空间；无痕窗口中的空间更少，请使用普通窗口"
     L"。"},
    {175,
     L"请清理设备上的空间后重试：Firefox "
     L"允许网页使用的空间取决于磁盘的剩余空间；隐私窗口中网页不能保存文件，请使用普通窗口。"},
    {176,
     L"请清理设备上的空间后重试：Safari 允许网页使用的空间取决于设备的剩余空间（可在系统“设置”的存储空间中查看）。"},
    {177, L"请清理设备上的空间后重试，或换用其他浏览器。"},
    {178,
     L"此浏览器不能为网页保存文件（可能是隐私浏览模式或版本过旧），无法生成新镜像。\n请在普通窗口或最新版的浏览器中打开"
     L"本页。"},
    {179, L"保存新镜像时出错，未完成的文件已删除！"},
    {180, L"已保存新镜像"},
    {181, L"新镜像：%s 字节，CRC-32：%s"},
    {182, L"无法读取这个文件（文件不存在、是文件夹，或没有读取权限）。"},
    {183, L"这是压缩包或其他打包格式的文件，不是光盘镜像，请先从中解压出原版ISO。"},
    {184, L"文件太小，不是完整的光盘镜像。"},
    {185, L"这不是光盘镜像文件（不是ISO 9660格式）。"},
    {186, L"这个压缩镜像已损坏或不完整，无法读取。"},
    {187, L"这个ISO镜像不是完整的UMD光盘镜像（可能已被其他工具修改）。"},
    {188, L"这是其他游戏的光盘镜像。"},
    {189, L"这已经是汉化版的镜像，无需再次应用补丁。"},
};

// Each text must come out identical both from the raw string table and from
// MessageCatalogue::Load. The table must also end on both sides: 132 and 190 load nothing.
TEST(Resources, StringTableHoldsEveryTextExactly) {
    HMODULE module = ::GetModuleHandleW(nullptr);
    // Counts alongside the table, so a row left out, doubled or out of order fails the ASSERT at
    // once instead of mismatching every later text.
    int id = 133;
    for (const auto& expected : kExpectedTexts) {
        ASSERT_EQ(expected.id, id++);
        wchar_t text[512] = {};
        // LoadStringW copies at most 511 characters plus a terminator and returns the count
        // without it, or 0 when the id is absent. The returned length is used rather than the
        // terminator, so an embedded null or a truncation shows as a mismatch.
        const int length = ::LoadStringW(module, static_cast<UINT>(expected.id), text, 512);
        EXPECT_EQ(std::wstring(text, static_cast<size_t>(length)), expected.text) << "message " << expected.id;
        EXPECT_EQ(std::wstring(MessageCatalogue::Load(expected.id)), expected.text) << "message " << expected.id;
    }
    wchar_t none[16] = {};
    // Zero from LoadStringW means no string under that id, so the block of texts starts at 133 and
    // stops at 189.
    EXPECT_EQ(::LoadStringW(module, 132, none, 16), 0);
    EXPECT_EQ(::LoadStringW(module, 190, none, 16), 0);
}

// A DLGTEMPLATEEX read field by field.
class TemplateReader {
public:
    // m_start stays at the template's first byte so AlignDword can count padding from there.
    explicit TemplateReader(const uint8_t* p) : m_p(p), m_start(p) {}
    uint8_t Byte() { return Read<uint8_t>(); }
    uint16_t Word() { return Read<uint16_t>(); }
    uint32_t Dword() { return Read<uint32_t>(); }
    int16_t Short() { return Read<int16_t>(); }
    // A name or ordinal: 0xFFFF then the ordinal, or a terminated wide text.
    std::wstring Text() {
        std::wstring text;
        if (Peek() == 0xFFFF) {
            Word();
            return L"#" + std::to_wstring(Word());
        }
        for (uint16_t c = Word(); c != 0; c = Word()) text += static_cast<wchar_t>(c);
        return text;
    }
    // Rounds the offset from the template start up to a multiple of four, as each item of an
    // extended template begins on a DWORD boundary; e.g. offset 41 becomes 44 and 44 stays 44.
    void AlignDword() { m_p = m_start + ((m_p - m_start + 3) & ~static_cast<ptrdiff_t>(3)); }
    // Advances without reading; used for the creation data, whose length word comes just before
    // it.
    void Skip(size_t bytes) { m_p += bytes; }

private:
    uint16_t Peek() const {
        uint16_t v;
        std::memcpy(&v, m_p, 2);
        return v;
    }
    // memcpy rather than a pointer cast, because fields inside a template need not be aligned for
    // T.
    template <class T>
    T Read() {
        T v;
        std::memcpy(&v, m_p, sizeof(T));
        m_p += sizeof(T);
        return v;
    }
    const uint8_t* m_p;
    const uint8_t* m_start;
};

// Class names compare without case; a standard class may also be stored by its ordinal.
std::wstring ClassName(std::wstring name) {
    // 130 (0x0082) is the ordinal of the predefined static class, so an item stored by ordinal and
    // one stored by the name "Static" compare equal.
    if (name == L"#130") return L"STATIC";
    for (wchar_t& c : name) c = static_cast<wchar_t>(towupper(c));
    return name;
}

// One control of the template, with the fields in the order the extended item header stores them.
struct TemplateItem {
    DWORD exStyle, style;
    int16_t x, y, cx, cy;
    DWORD id;
    std::wstring className, text;
};

// Walks the raw extended dialog template of resource 102 and checks the frame, the font and the
// three controls with their ids, classes, styles and positions in dialog units.
TEST(Resources, Dialog102IsLaidOutAsDesigned) {
    HMODULE module = ::GetModuleHandleW(nullptr);
    HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(102), MAKEINTRESOURCEW(5));  // RT_DIALOG
    ASSERT_NE(resource, nullptr);
    // Resource data stays mapped with the module, so the pointer is read directly and never freed.
    TemplateReader in(static_cast<const uint8_t*>(::LockResource(::LoadResource(module, resource))));
    ASSERT_EQ(in.Word(), 1);       // dlgVer
    ASSERT_EQ(in.Word(), 0xFFFF);  // signature: extended template
    in.Dword();                    // help ID
    EXPECT_EQ(in.Dword(), static_cast<DWORD>(WS_EX_APPWINDOW));
    EXPECT_EQ(in.Dword(), static_cast<DWORD>(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX |
                                             DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS));
    // The item count comes before the frame's position, so it is kept here and checked only after
    // the header is fully read.
    const uint16_t items = in.Word();
    EXPECT_EQ(in.Short(), 0);
    EXPECT_EQ(in.Short(), 0);
    EXPECT_EQ(in.Short(), 430);
    EXPECT_EQ(in.Short(), 284);
    EXPECT_EQ(in.Text(), L"");  // no menu
    EXPECT_EQ(in.Text(), L"");  // the standard dialog class
    // Read only to move past it; its value is not checked.
    in.Text();                  // caption, replaced at start-up
    EXPECT_EQ(in.Word(), 9);    // points
    in.Word();                  // weight
    in.Byte();                  // italic
    // 1 is DEFAULT_CHARSET.
    EXPECT_EQ(in.Byte(), 1);    // character set
    EXPECT_EQ(in.Text(), L"MS Shell Dlg");

    // Exactly three controls, in the order the checks below index them: bar, status, version.
    ASSERT_EQ(items, 3);
    std::vector<TemplateItem> controls;
    for (int i = 0; i < items; ++i) {
        // Pads to the next DWORD before each item header, including the first one after the
        // typeface name.
        in.AlignDword();
        TemplateItem item{};
        in.Dword();  // help ID
        item.exStyle = in.Dword();
        item.style = in.Dword();
        item.x = in.Short();
        item.y = in.Short();
        item.cx = in.Short();
        item.cy = in.Short();
        item.id = in.Dword();
        item.className = ClassName(in.Text());
        item.text = in.Text();
        // Reads the creation-data length word and skips that many bytes; a length of 0 skips
        // nothing.
        in.Skip(in.Word());  // creation data
        controls.push_back(item);
    }
    const TemplateItem& bar = controls[0];
    EXPECT_EQ(bar.id, 1000u);
    EXPECT_EQ(bar.className, L"MSCTLS_PROGRESS32");
    EXPECT_EQ(bar.style, static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_BORDER));
    EXPECT_EQ(bar.exStyle, 0u);
    EXPECT_EQ((std::vector<int>{bar.x, bar.y, bar.cx, bar.cy}), (std::vector<int>{14, 243, 227, 10}));

    // Both static controls share this style; they differ only in extended style, where the version
    // text is right-aligned.
    const DWORD staticStyle = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT | SS_REALSIZECONTROL;
    const TemplateItem& status = controls[1];
    EXPECT_EQ(status.id, 1001u);
    EXPECT_EQ(status.className, L"STATIC");
    EXPECT_EQ(status.style, staticStyle);
    EXPECT_EQ(status.exStyle, static_cast<DWORD>(WS_EX_TRANSPARENT));
    EXPECT_EQ((std::vector<int>{status.x, status.y, status.cx, status.cy}), (std::vector<int>{5, 274, 240, 8}));
    EXPECT_EQ(status.text, L"请将原版ISO拖放至上方的图片中");

    const TemplateItem& version = controls[2];
    EXPECT_EQ(version.id, 1002u);
    EXPECT_EQ(version.className, L"STATIC");
    EXPECT_EQ(version.style, staticStyle);
    EXPECT_EQ(version.exStyle, static_cast<DWORD>(WS_EX_TRANSPARENT | WS_EX_RIGHT));
    EXPECT_EQ((std::vector<int>{version.x, version.y, version.cx, version.cy}), (std::vector<int>{365, 275, 61, 8}));
}

// PNG stores its integers most significant byte first; e.g. 00 00 02 EE reads as 750.
uint32_t BigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// Reads the PNG header in place: 8 signature bytes, then the IHDR chunk's length at 8 and type at
// 12, then width, height, bit depth and colour type.
TEST(Resources, PictureIsAn8BitRgbPngOf750By477) {
    HMODULE module = ::GetModuleHandleW(nullptr);
    HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(129), L"PNG");
    ASSERT_NE(resource, nullptr);
    const auto* png = static_cast<const uint8_t*>(::LockResource(::LoadResource(module, resource)));
    // 33 bytes are the signature plus the whole IHDR chunk (4 length, 4 type, 13 data and 4 CRC
    // bytes), enough for every read below.
    ASSERT_GE(::SizeofResource(module, resource), 33u);
    EXPECT_EQ(std::memcmp(png, "\x89PNG\r\n\x1a\n", 8), 0);
    EXPECT_EQ(std::memcmp(png + 12, "IHDR", 4), 0);
    EXPECT_EQ(BigEndian32(png + 16), 750u);
    EXPECT_EQ(BigEndian32(png + 20), 477u);
    EXPECT_EQ(png[24], 8);  // bits per channel
    EXPECT_EQ(png[25], 2);  // RGB, no alpha
}

// A pixel of an area's label: the white text drawn over the area's colour, anti-aliased, is the
// colour moved the same fraction towards white in every channel.
bool IsAreaColourTowardsWhite(uint32_t rgb, uint32_t area) {
    // least and most track the smallest and largest per-channel fraction t; t is 0 for the area
    // colour itself and 1 for white.
    double least = 1, most = 0;
    for (int shift : {16, 8, 0}) {
        const int c = static_cast<int>(rgb >> shift & 0xFF), a = static_cast<int>(area >> shift & 0xFF);
        // A channel darker than the area's cannot come from blending white over it, so the pixel
        // fails at once.
        if (c < a) return false;
        const double t = static_cast<double>(c - a) / (255 - a);
        least = std::min(least, t);
        most = std::max(most, t);
    }
    // The fractions may differ by at most 0.12. For example, for area 0xE76F51 the pixel 0xF3B7A8
    // gives 12/24, 72/144 and 87/174, all 0.5, and passes.
    return most - least <= 0.12;
}

// Clearly a label's stroke (not its faint rim): every channel at least this bright. The scene's other
// texts near the areas are darker.
bool IsBright(uint32_t rgb) { return (rgb >> 16 & 0xFF) >= 0xB0 && (rgb >> 8 & 0xFF) >= 0xB0 && (rgb & 0xFF) >= 0xB0; }

// Decodes the picture as the program does and checks both hot spots, pixel by pixel, against the
// artwork's two link colours.
TEST(Resources, PictureShowsTheLinkAreasExactlyWhereTheHotSpotsAreWithEachLabelInside) {
    CImage image;
    ASSERT_TRUE(LoadBackgroundImage(&image));
    ASSERT_FALSE(image.IsNull());
    ASSERT_EQ(image.GetWidth(), 750);
    ASSERT_EQ(image.GetHeight(), 477);

    // PixelsOf returns height 0 when it cannot copy the bitmap, so the ASSERT catches a failed
    // read before At is used.
    const test::Pixels pixels = test::PixelsOf(image.GetBitmap(), 750, 477);
    ASSERT_EQ(pixels.height, 477);

    // The artwork's link colours (0xRRGGBB).
    const uint32_t colour[2] = {0xE76F51, 0x2A9D8F};
    // Per slot: pixels breaking the colour rule, pixels inside the hot spot, and bright label
    // pixels inside it.
    int mismatches[2] = {0, 0};
    int inside[2] = {0, 0};
    int labelPixels[2] = {0, 0};
    for (int32_t y = 0; y < 477; ++y) {
        for (int32_t x = 0; x < 750; ++x) {
            const uint32_t rgb = pixels.At(x, y);
            // Every pixel is tested against both slots, so a pixel in neither area is checked
            // twice against the outside rule.
            for (int slot = 0; slot < 2; ++slot) {
                const bool in = PointInHotSpot(kHotSpots[slot], x, y);
                // Adding a bool counts 1 for each pixel inside.
                inside[slot] += in;
                // Inside: the area's colour or its label. Outside: never the area's colour.
                if (in ? !IsAreaColourTowardsWhite(rgb, colour[slot]) : rgb == colour[slot]) ++mismatches[slot];
                labelPixels[slot] += in && IsBright(rgb);
            }
        }
    }
    // The hot-spot pixel counts; they change whenever kHotSpots or PointInHotSpot changes an
    // area's shape.
    EXPECT_EQ(inside[0], 3146);
    EXPECT_EQ(inside[1], 1729);
    EXPECT_EQ(mismatches[0], 0);
    EXPECT_EQ(mismatches[1], 0);
    // Each label is there (a few glyphs' worth of strokes)...
    EXPECT_GE(labelPixels[0], 60);
    EXPECT_GE(labelPixels[1], 60);
    // ...and none of it spills out: around the areas, every label stroke lies in an area.
    int strays = 0;
    // Rows 115 to 229 and columns 260 to 469 surround both areas. Any bright pixel there that
    // HotSpotAt places in no area counts as a stray stroke.
    for (int32_t y = 115; y < 230; ++y) {
        for (int32_t x = 260; x < 470; ++x) {
            if (IsBright(pixels.At(x, y)) && HotSpotAt(x, y) == nullptr) ++strays;
        }
    }
    EXPECT_EQ(strays, 0);
}

// Reads the group-icon directory: a 2-byte count at offset 4 of its 6-byte header, then one
// 14-byte entry per image, whose first byte is the width.
TEST(Resources, IconHasFiveImagesFrom16To256Pixels) {
    HMODULE module = ::GetModuleHandleW(nullptr);
    HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(128), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    ASSERT_NE(resource, nullptr);
    const auto* group = static_cast<const uint8_t*>(::LockResource(::LoadResource(module, resource)));
    uint16_t count = 0;
    std::memcpy(&count, group + 4, 2);
    std::vector<int> sizes;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t width = group[6 + i * 14];
        // In icon directories a width byte of 0 stands for 256 pixels.
        sizes.push_back(width == 0 ? 256 : width);
    }
    // Sorted because only the set of sizes is checked, not the order of entries in the group.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 256}));
    // The group must also load as an icon through the normal API.
    EXPECT_NE(::LoadIconW(module, MAKEINTRESOURCEW(128)), nullptr);
}

// Reads the program file's own version resource and checks both the numeric and the text form of
// the file version.
TEST(Resources, VersionBlockIs1_21_601_3) {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    DWORD handle = 0;
    // handle is an out value that is not used further; a size of 0 means there is no version
    // resource.
    const DWORD size = ::GetFileVersionInfoSizeW(path, &handle);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> block(size);
    ASSERT_TRUE(::GetFileVersionInfoW(path, 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // The fixed block packs major and minor into the high and low words of dwFileVersionMS, and
    // build and revision into dwFileVersionLS; 1.21 gives 0x00010015.
    EXPECT_EQ(fixed->dwFileVersionMS, (1u << 16) | 21u);
    EXPECT_EQ(fixed->dwFileVersionLS, (601u << 16) | 3u);
    wchar_t* text = nullptr;
    // The text version is looked up under the string block key 080404b0; a block stored under any
    // other key is not found and fails the ASSERT.
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\StringFileInfo\\080404b0\\FileVersion",
                                 reinterpret_cast<void**>(&text), &length));
    EXPECT_EQ(std::wstring(text), L"1.21.601.3");
}

// Checks what the manifest does rather than its text: which comctl32 got loaded, and whether the
// process is DPI aware.
TEST(Resources, ManifestBringsCommonControls6AndDpiAwareness) {
    // Version 6 lives in the side-by-side store; the system folder holds version 5.
    HMODULE comctl = ::GetModuleHandleW(L"comctl32.dll");
    ASSERT_NE(comctl, nullptr);
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(comctl, path, MAX_PATH);
    std::wstring lower(path);
    // Lowercased so the path matches however the folder names are capitalised.
    for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
    EXPECT_NE(lower.find(L"winsxs"), std::wstring::npos) << lower;
    EXPECT_NE(lower.find(L"common-controls"), std::wstring::npos) << lower;
    // The process must already be DPI aware when the test runs; nothing in this test sets it.
    EXPECT_TRUE(::IsProcessDPIAware());
}

// The package compiled into the program must parse as a whole: not marked corrupt and with at
// least one entry.
TEST(Resources, EmbeddedPackageLoads) {
    const std::span<const uint8_t> bytes = seams::EmbeddedPackage();
    ASSERT_GT(bytes.size(), 0u);
    PatchPackage package;
    package.load(bytes.data(), bytes.size());
    EXPECT_FALSE(package.corrupt);
    EXPECT_GT(package.entryCount, 0u);
}

}  // namespace
}  // namespace tessaly
