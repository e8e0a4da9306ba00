// Outputs written under a temporary name: what the name is, how the result gets its final
// name without replacing anyone's file, and which leftovers a later run may remove.

#include "converter/partial_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace quillo::converter {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(PartialOutputTest, TheTemporaryNameIsHiddenBesideTheFinalOne) {
    EXPECT_EQ(PartialName("/out/holiday_(new).mp4"), fs::path("/out/.holiday_(new).mp4.part"));
    EXPECT_EQ(PartialName("clip.avi"), fs::path(".clip.avi.part"));
    const std::vector<std::pair<const char*, bool>> names = {{"/out/.holiday_(new).mp4.part", true},
                                                             {".a.part", true},
                                                             {"/out/holiday_(new).mp4", false},
                                                             {"/out/holiday.mp4.part", false},
                                                             {"/out/.part", false},
                                                             {"/out/.hidden.mp4", false}};
    for (const auto& [name, partial] : names) {
        EXPECT_EQ(IsPartialName(name), partial) << name;
    }
}

TEST(PartialOutputTest, PublishingNeverReplacesAFileThatAppearedMeanwhile) {
    const quillo::testing::TempFolder temp;
    const fs::path final = temp.Path() / "clip_(new).avi";
    const fs::path part = PartialName(final);
    std::ofstream(part) << "result";
    fs::path published;
    ASSERT_EQ(Publish(part, final, false, published), 0);
    EXPECT_EQ(published, final);
    EXPECT_EQ(Contents(final), "result");
    EXPECT_FALSE(fs::exists(part));

    // Someone's file took the name: it stays, and the result goes beside it, visibly.
    std::ofstream(part) << "second";
    ASSERT_EQ(Publish(part, final, false, published), 0);
    EXPECT_EQ(published, temp.Path() / "clip_(new).avi.part");
    EXPECT_EQ(Contents(final), "result");
    EXPECT_EQ(Contents(published), "second");

    // A caller that chose to replace the file replaces it.
    std::ofstream(part) << "third";
    ASSERT_EQ(Publish(part, final, true, published), 0);
    EXPECT_EQ(Contents(final), "third");
}

TEST(PartialOutputTest, OnlyLeftoversNobodyWritesAreRemoved) {
    const quillo::testing::TempFolder temp;
    const fs::path crashed = PartialName(temp.Path() / "crashed.mp4");
    const fs::path writing = PartialName(temp.Path() / "writing.mp4");
    const fs::path finished = temp.Path() / "finished.mp4";
    const fs::path visible = temp.Path() / "notes.txt.part";
    for (const fs::path& file : {crashed, writing, finished, visible}) {
        std::ofstream(file) << "x";
    }
    const PartialLock writer(writing);
    ASSERT_TRUE(writer.Held());
    EXPECT_EQ(RemoveLeftoverParts(temp.Path()), std::vector<fs::path>{crashed});
    EXPECT_FALSE(fs::exists(crashed));
    for (const fs::path& file : {writing, finished, visible}) {
        EXPECT_TRUE(fs::exists(file)) << file;
    }
    // A folder that is not there has no leftovers.
    EXPECT_TRUE(RemoveLeftoverParts(temp.Path() / "missing").empty());
}

}  // namespace
}  // namespace quillo::converter
