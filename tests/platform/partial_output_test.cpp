// The temporary an output is written to: named from the output alone, held by the run writing it
// (a second claim is refused, even from the same process), taken over and emptied when nobody
// holds it, removed unless committed.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/file.h"
#include "platform/file_check.h"
#include "platform/partial_output.h"
#include "platform/text.h"
#include "support/temp_dir.h"
#include "support/utf8_literal.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

PartialOutput::Claim take(PartialOutput& output) {
    std::string reason;
    const auto claim = output.TakeTemporary(reason);
    EXPECT_NE(claim, PartialOutput::Claim::Failed) << reason;
    return claim;
}

// The file layer writes the claimed temporary as the build does.
void writeThroughFileLayer(const fs::path& path, const std::vector<uint8_t>& bytes) {
    CFile file;
    ASSERT_TRUE(file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary));
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file.Close();
}

TEST(PartialOutput, ItsNameComesFromTheOutputAlone) {
    test::TempDir dir;
    const fs::path output = dir.path() / PathFromUtf8(test::Utf8(u8"新 镜像.iso"));
    PartialOutput a(output), b(output);
    EXPECT_EQ(a.TemporaryPath(), b.TemporaryPath());
    EXPECT_EQ(a.TemporaryPath(), dir.path() / PathFromUtf8(test::Utf8(u8".新 镜像.iso.partial")));

    // A name as long as a name may be: the temporary's is cut to fit, still beside it.
    const fs::path longest = dir / std::string(kLongestFileName, 'n');
    PartialOutput cut(longest);
    EXPECT_EQ(cut.TemporaryPath().parent_path(), dir.path());
    EXPECT_EQ(cut.TemporaryPath().filename().native().size(), kLongestFileName);
    EXPECT_EQ(take(cut), PartialOutput::Claim::Ready);
}

TEST(PartialOutput, ASecondRunIsRefusedAndTouchesNothing) {
    test::TempDir dir;
    const fs::path output = dir / "new.iso";
    const auto written = test::PatternBytes(5000, 3);
    {
        PartialOutput first(output);
        ASSERT_EQ(take(first), PartialOutput::Claim::Ready);
        writeThroughFileLayer(first.TemporaryPath(), written);

        PartialOutput second(output);
        EXPECT_EQ(take(second), PartialOutput::Claim::InUse);
        EXPECT_EQ(test::ReadFileBytes(first.TemporaryPath()), written);
    }
    // The refused one removed nothing; the first removed its temporary, uncommitted.
    EXPECT_TRUE(fs::is_empty(dir.path()));
    PartialOutput third(output);
    EXPECT_EQ(take(third), PartialOutput::Claim::Ready);
}

TEST(PartialOutput, ALeftoverNobodyHoldsIsTakenOverEmpty) {
    test::TempDir dir;
    const fs::path output = dir / "new.iso";
    PartialOutput partial(output);
    test::WriteFileBytes(partial.TemporaryPath(), test::PatternBytes(70000, 4));  // what a killed run left
    ASSERT_EQ(take(partial), PartialOutput::Claim::Ready);
    EXPECT_EQ(fs::file_size(partial.TemporaryPath()), 0u);
}

TEST(PartialOutput, CommitReplacesTheOutputAndLeavesNoTemporary) {
    test::TempDir dir;
    const fs::path output = dir / "new.iso";
    test::WriteFileBytes(output, test::PatternBytes(300, 5));
    const auto written = test::PatternBytes(5000, 6);
    {
        PartialOutput partial(output);
        ASSERT_EQ(take(partial), PartialOutput::Claim::Ready);
        writeThroughFileLayer(partial.TemporaryPath(), written);
        EXPECT_EQ(test::ReadFileBytes(output), test::PatternBytes(300, 5)) << "replaced before the commit";
        ASSERT_EQ(partial.Commit(), std::nullopt);
    }
    EXPECT_EQ(test::ReadFileBytes(output), written);
    EXPECT_EQ(fs::directory_iterator(dir.path())->path(), output);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace tessaly
