// Arbitrary bytes as another program's annotation text file: told by content, read as the scoring
// application's CSV export, as a plain table, as a BIDS table and as its JSON sidecar, mapped and placed.
// Each step either refuses the bytes with its exception or gives events with finite times that never run
// before the start.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "annotations/AnnotationLabelMap.h"
#include "annotations/ImportedNight.h"
#include "annotations/ScoringTextFiles.h"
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
    (void)DetectTextFormat(bytes);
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
        Check(ReadBIDSEvents("fuzz.tsv", bytes, "", ""), TImportFormat::BIDS);
    } catch (const EAnnotationImport&) {
    }
    try {
        Check(ReadBIDSEvents("fuzz.tsv", "onset\tduration\tstage\n0\t30\t2\n", bytes, ""),
              TImportFormat::BIDS);
    } catch (const EAnnotationImport&) {
    }
    return 0;
}
