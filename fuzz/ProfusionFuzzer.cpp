// Arbitrary bytes as a Profusion XML study: the reader refuses them with its exception or gives stages and
// events that, mapped and placed, have finite times that never run before the start; no file, no network.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "annotations/import/AnnotationLabelMap.h"
#include "annotations/import/ProfusionAnnotations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    using namespace hypnova;
    try {
        const TImportedNight night = ReadProfusionAnnotations(
            "fuzz.xml", std::string_view(reinterpret_cast<const char*>(AData), ASize));
        const TPlacedNight placed = PlaceImportedNight(night, TAnnotationLabelMap(TImportFormat::Profusion),
                                                       std::nullopt, std::nullopt);
        for (const TAnnotationToWrite& a : placed.Annotations)
            if (!std::isfinite(a.Onset) || a.Onset < 0 || !std::isfinite(a.Duration) || a.Duration < 0)
                std::abort();
    } catch (const EAnnotationImport&) {
    }
    return 0;
}
