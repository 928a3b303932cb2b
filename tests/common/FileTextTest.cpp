// Whole-file replacement: a reader, or another writer of the same file, never finds it half written or
// gone, and no temporary file stays behind.
#include "common/FileText.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/Exceptions.h"
#include "support/Expect.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::TTempDir;

// The names in a folder.
std::vector<std::string> Names(const std::string& AFolder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(AFolder))
        names.push_back(entry.path().filename().string());
    return names;
}

// A writer's content: its letter, 300 kB long, so a write takes many system calls.
std::string Content(char ALetter) {
    return std::string(300'000, ALetter) + "\n";
}

TEST(FileTextTest, WritersOfOneFileAtOnceEachLeaveItWhole) {
    TTempDir dir;
    const std::string file = dir.File("same.pdf");
    std::atomic<int> failed = 0;
    std::vector<std::thread> writers;
    for (char letter = 'a'; letter < 'a' + 8; ++letter)
        writers.emplace_back([&file, &failed, letter] {
            for (int i = 0; i < 10; ++i)
                try {
                    WriteFileText(file, Content(letter));
                } catch (const EFCreateError&) {
                    ++failed;
                }
        });
    // A reader meanwhile finds either no file yet or a whole one of one writer.
    for (int i = 0; i < 200; ++i) {
        std::error_code missing;
        if (!std::filesystem::exists(file, missing))
            continue;
        const std::string text = ReadFileText(file);
        ASSERT_EQ(text, Content(text.front()));
    }
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(failed, 0);
    const std::string text = ReadFileText(file);
    EXPECT_EQ(text, Content(text.front()));
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"same.pdf"});
}

TEST(FileTextTest, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    TTempDir dir;
    const std::string file = dir.File("results.xml");
    WriteFileText(file, "old");
    ::chmod(file.c_str(), 0640);
    {
        test::TScopedFileSizeLimit full(100);
        EXPECT_EQ(test::RaisedMessage<EFCreateError>([&] { WriteFileText(file, std::string(1000, 'x')); }),
                  "Cannot create file \"" + file + "\". File too large");
    }
    EXPECT_EQ(ReadFileText(file), "old");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"results.xml"});
    // A folder that does not exist: the target's name and the system's reason.
    EXPECT_EQ(test::RaisedMessage<EFCreateError>([&] { WriteFileText(dir.File("none/x.xml"), "x"); }),
              "Cannot create file \"" + dir.File("none/x.xml") + "\". No such file or directory");
    // The replaced file keeps its permissions.
    WriteFileText(file, "new");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFileText(file), "new");
}

} // namespace
} // namespace hypnova
