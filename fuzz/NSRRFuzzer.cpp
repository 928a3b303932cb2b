// Arbitrary bytes as an NSRR XML annotation file: the reader either refuses them with the import's exception
// or gives events with finite, non-negative times and a label; it never reaches a file or the network.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "annotations/import/NSRRAnnotations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    using namespace hypnova;
    try {
        const TImportedNight night = ReadNSRRAnnotations(
            "fuzz-nsrr.xml", std::string_view(reinterpret_cast<const char*>(AData), ASize));
        for (const TImportedEvent& event : night.Events)
            if (!std::isfinite(event.Onset) || event.Onset < 0 || !std::isfinite(event.Duration) ||
                event.Duration < 0 || event.Label.empty())
                std::abort();
    } catch (const EAnnotationImport&) {
    }
    return 0;
}
