// Annotations that come from elsewhere become an EDF+ annotation list in memory: read back as a file of them
// reads, with their decimal times, and nothing is written or read under the name it carries.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/DateTime.h"
#include "edf/AnnotationFileWriter.h"
#include "edf/EDF.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::TTempDir;

struct TReadAnnotation {
    long double Onset, Duration;
    std::string Text;
    bool operator==(const TReadAnnotation&) const = default;
};

std::vector<TReadAnnotation> Annotations(TEDFplusFile& AFile) {
    std::vector<TReadAnnotation> read;
    TEDFPlusAnnotation* a = nullptr;
    for (bool more = AFile.TAL().SelectFirst(a); more; more = AFile.TAL().SelectNext(a))
        read.push_back({a->Onset(), a->Duration(), a->Annotation()});
    return read;
}

TEST(AnnotationRecordingTest, MadeInMemoryReadsAsTheFileWould) {
    TTempDir dir;
    TAnnotationFileHeader header;
    header.Start = EncodeDate(2018, 7, 25) + EncodeTime(23, 45, 40, 0);
    header.Records = 4;
    header.PatientId = "P-7";
    header.PatientName = "Doe_Jane";
    // Decimal times a text file gives: a third of a second, a ten-millionth, an onset in the last record.
    const std::vector<TAnnotationToWrite> annotations = {{0, 30, "Sleep stage W"},
                                                         {9.333L, 9.333L, "Hypopnea"},
                                                         {30.0000001L, 0, "Lights off"},
                                                         {119.9L, 0.1L, "Désat"}};
    const std::string name = dir.File("no-such-folder/night.csv");
    std::unique_ptr<TEDFplusFile> memory = MakeAnnotationRecording(name, header, annotations);
    memory->SetActive(true);
    ASSERT_TRUE(memory->Active()) << memory->Error().Message();
    EXPECT_EQ(memory->FileName(), name);
    EXPECT_DOUBLE_EQ(memory->FileInfo().StartDateTime(), header.Start);
    EXPECT_EQ(memory->FileInfo().Nrdatarecords(), 4);
    EXPECT_EQ(memory->FileInfo().PatientId(), "P-7");

    WriteAnnotationFile(dir.File("night.edf"), header, annotations);
    TEDFplusFile disk;
    disk.SetFileName(dir.File("night.edf"));
    disk.SetOpenReadOnly(true);
    disk.SetPrereadTALS(prOnOpenFile);
    disk.SetActive(true);
    ASSERT_TRUE(disk.Active());
    const std::vector<TReadAnnotation> read = Annotations(*memory);
    EXPECT_EQ(read, Annotations(disk));
    ASSERT_EQ(read.size(), annotations.size());
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].Onset, annotations[i].Onset) << i;
        EXPECT_EQ(read[i].Duration, annotations[i].Duration) << i;
        EXPECT_EQ(read[i].Text, annotations[i].Text) << i;
    }

    // Opened again (a files list closes and opens its files), it reads the same.
    memory->SetActive(false);
    memory->SetActive(true);
    EXPECT_EQ(Annotations(*memory), read);
    EXPECT_FALSE(std::filesystem::exists(dir.File("no-such-folder")));
}

TEST(AnnotationRecordingTest, AFilesListTakesItAsItTakesAFile) {
    TTempDir dir;
    TAnnotationFileHeader header;
    header.Start = EncodeDate(2026, 3, 2) + EncodeTime(22, 0, 0, 0);
    header.Records = 2;
    TEDFFilesList files;
    ASSERT_GE(
        files.Add(MakeAnnotationRecording(dir.File("night.tsv"), header, {{1.5L, 2, "Supine"}}), true, false),
        0)
        << files.Error().Message();
    ASSERT_NE(files.FilesEnd(), nullptr);
    EXPECT_DOUBLE_EQ(files.FilesEnd()->SecDifference(files.FilesStart()), 60);
    auto* file = dynamic_cast<TEDFplusFile*>(files.Files(0));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Annotations(*file), (std::vector<TReadAnnotation>{{1.5L, 2, "Supine"}}));
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

} // namespace
} // namespace hypnova
