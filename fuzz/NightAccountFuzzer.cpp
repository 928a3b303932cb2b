// Arbitrary bytes as a plain table of scores (onset, duration and any label: texts of ours in any letter
// case, stages off the epoch grid, events anywhere), made into a night's annotation list and analysed as a
// report run does. The analysis never crashes, and every annotation of the night is counted by an analysis
// or left out for one reason: the counts add up to the annotations.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "analysis/sleep/HypnovaAnalysis.h"
#include "annotations/import/AnnotationLabelMap.h"
#include "annotations/import/ImportedNight.h"
#include "annotations/import/ScoringTextFiles.h"
#include "common/DateTime.h"
#include "common/FileText.h"
#include "edf/AnnotationFileWriter.h"
#include "edf/EDF.h"
#include "settings/INISupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The analyses read their folders from the program settings: a file of the harness's own.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "hypnova-night-fuzzer";
    std::filesystem::create_directories(folder / "auto");
    const std::string ini = (folder / "hypnova.ini").string();
    hypnova::WriteFileText(ini, "[Main]\nUserINIFileName=" + (folder / "user.ini").string() +
                                    "\n[Directories]\nAutomaticAnalysis=" + (folder / "auto").string() +
                                    "\n");
    hypnova::OpenProgramSettings(ini);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    using namespace hypnova;
    const std::string_view bytes(reinterpret_cast<const char*>(AData), ASize);
    TPlacedNight placed;
    try {
        placed =
            PlaceImportedNight(ReadPlainAnnotationTable("fuzz.tsv", bytes),
                               TAnnotationLabelMap(TImportFormat::PlainCSV), EncodeDate(2026, 1, 1), 86400);
    } catch (const EAnnotationImport&) {
        return 0;
    }
    if (placed.Annotations.empty() || placed.Annotations.size() > 2000)
        return 0;
    TAnnotationFileHeader header;
    header.Start = placed.Start;
    header.RecordDuration = 30;
    header.Records = static_cast<int32_t>(std::clamp<long double>(std::ceil(placed.End / 30), 1, 2880));
    TEDFFilesList files;
    try {
        if (files.Add(MakeAnnotationRecording("fuzz.edf", header, placed.Annotations), true, false) < 0)
            return 0;
    } catch (const EDataFileWriteData&) {
        return 0; // annotations that make no file (a text too long for a record)
    }
    auto* file = dynamic_cast<TEDFplusFile*>(files.Files(0));
    if (file == nullptr || file->TAL().Count() == 0)
        return 0;
    THypnovaAnalysis analysis;
    analysis.SetEDFFilesList(&files);
    analysis.SetEDFplusFile(file);
    std::string error;
    if (!analysis.AnalyseDefaultPeriod(error))
        return 0;
    const TScoringDataModule& data = analysis.ScoringDataInfo();
    int64_t sum = data.Analysed();
    for (const TLeftOutReasonInfo& info : kLeftOutReasons)
        sum += data.LeftOut(info.Reason).Count;
    if (sum != data.Annotations() || data.Annotations() != file->TAL().Count())
        std::abort();
    (void)data.Warning();
    return 0;
}
