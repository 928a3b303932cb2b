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

    // Each annotation has its own place in the file's order, record by record, which the night's account
    // indexes (a reading of the file numbers them as it reads the records: the last one second).
    auto fileOrders = [](TEDFplusFile& AFile) {
        std::vector<int32_t> orders;
        TEDFPlusAnnotation* a = nullptr;
        for (bool more = AFile.TAL().SelectFirst(a); more; more = AFile.TAL().SelectNext(a))
            orders.push_back(a->FileOrder());
        return orders;
    };
    EXPECT_EQ(fileOrders(*memory), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(fileOrders(disk), (std::vector<int32_t>{0, 1, 3, 2}));
    EXPECT_EQ(memory->FileInfo().PatientName(), disk.FileInfo().PatientName());
    EXPECT_EQ(memory->FileInfo().PatientName(), "Doe Jane");
    EXPECT_EQ(memory->FileInfo().PatientGender(), disk.FileInfo().PatientGender());

    // Opened again (a files list closes and opens its files), it reads the same.
    memory->SetActive(false);
    memory->SetActive(true);
    EXPECT_EQ(Annotations(*memory), read);
    EXPECT_FALSE(std::filesystem::exists(dir.File("no-such-folder")));
}

// A start between seconds is the header's whole second before it, in memory as on disk, and the times
// count from there; a start on the second stays as it is.
TEST(AnnotationRecordingTest, AStartBetweenSecondsIsTheHeadersSecond) {
    TTempDir dir;
    const TDateTime second = EncodeDate(2026, 3, 2) + EncodeTime(22, 0, 0, 0);
    for (const int32_t milliseconds : {0, 1, 500, 999}) {
        TAnnotationFileHeader header;
        header.Start = second + EncodeTime(0, 0, 0, static_cast<uint16_t>(milliseconds));
        header.Records = 2;
        const std::vector<TAnnotationToWrite> annotations = {{12.25L, 3, "Hypopnea"}};
        std::unique_ptr<TEDFplusFile> memory =
            MakeAnnotationRecording(dir.File("n.csv"), header, annotations);
        memory->SetActive(true);
        WriteAnnotationFile(dir.File("n.edf"), header, annotations);
        TEDFplusFile disk;
        disk.SetFileName(dir.File("n.edf"));
        disk.SetOpenReadOnly(true);
        disk.SetActive(true);
        ASSERT_TRUE(disk.Active()) << milliseconds;
        EXPECT_DOUBLE_EQ(memory->FileInfo().StartDateTime(), second) << milliseconds;
        EXPECT_DOUBLE_EQ(disk.FileInfo().StartDateTime(), second) << milliseconds;
        EXPECT_EQ(Annotations(*memory), Annotations(disk)) << milliseconds;
        EXPECT_EQ(Annotations(*memory), (std::vector<TReadAnnotation>{{12.25L, 3, "Hypopnea"}}));
    }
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
