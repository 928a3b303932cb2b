// Arbitrary bytes as another program's annotation text file: told by content, read as the scoring
// application's CSV export, as a plain table, as a BIDS table and as its JSON sidecar, as Luna's .annot and
// .eannot (with a recording's start and without), mapped and placed.
// Each step either refuses the bytes with its exception or gives events with finite times that never run
// before the start.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "annotations/import/AnnotationLabelMap.h"
#include "annotations/import/ImportFormats.h"
#include "annotations/import/ImportedNight.h"
#include "annotations/import/LunaAnnotations.h"
#include "annotations/import/ScoringTextFiles.h"
#include "common/DateTime.h"

namespace {

void Check(const hypnova::TImportedNight& ANight, hypnova::TImportFormat AFormat) {
    using namespace hypnova;
    const TPlacedNight placed =
        PlaceImportedNight(ANight, TAnnotationLabelMap(AFormat), std::nullopt, std::nullopt);
    for (const TAnnotationToWrite& a : placed.Annotations)
        if (!std::isfinite(a.Onset) || a.Onset < 0 || !std::isfinite(a.Duration) || a.Duration < 0)
            std::abort();
    (void)placed.UnknownText();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    using namespace hypnova;
    const std::string_view bytes(reinterpret_cast<const char*>(AData), ASize);
    (void)DetectImportFormat(bytes);
    try {
        Check(ReadScoringCSV("fuzz.csv", bytes), TImportFormat::ScoringCSV);
    } catch (const EAnnotationImport&) {
    }
    try {
        Check(ReadPlainAnnotationTable("fuzz.tsv", bytes), TImportFormat::PlainCSV);
    } catch (const EAnnotationImport&) {
    }
    // As a BIDS table, and as the sidecar of one.
    try {
        Check(ReadBIDSEvents("fuzz.tsv", bytes, "", "", ""), TImportFormat::BIDS);
    } catch (const EAnnotationImport&) {
    }
    try {
        Check(ReadBIDSEvents("fuzz.tsv", "onset\tduration\tstage\n0\t30\t2\n", bytes, "", ""),
              TImportFormat::BIDS);
    } catch (const EAnnotationImport&) {
    }
    // Luna: placed against a recording's start and length, and alone.
    const hypnova::TDateTime start = EncodeDate(2026, 1, 1) + EncodeTime(22, 0, 0, 0);
    for (const char* name : {"fuzz.annot", "fuzz.eannot"})
        try {
            const TImportedNight night = ReadLunaAnnotations(name, bytes, start, 8 * 3600.0L);
            const TPlacedNight placed =
                PlaceImportedNight(night, TAnnotationLabelMap(TImportFormat::Luna), start, 8 * 3600.0L);
            for (const TAnnotationToWrite& a : placed.Annotations)
                if (a.Onset > 8 * 3600.0L + 1 || a.Duration < 0)
                    std::abort();
        } catch (const EAnnotationImport&) {
        }
    try {
        Check(ReadLunaAnnotations("fuzz.annot", bytes, std::nullopt, std::nullopt), TImportFormat::Luna);
    } catch (const EAnnotationImport&) {
    }
    return 0;
}
