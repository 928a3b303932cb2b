// Arbitrary bytes as an NSRR XML annotation file: the reader either refuses them with its exception or gives
// annotations of our vocabulary with finite, non-negative times; it never reaches a file or the network.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "annotations/import/NSRRAnnotations.h"
#include "common/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    using namespace hypnova;
    TMemoryStream stream;
    stream.Write(AData, static_cast<int64_t>(ASize));
    stream.SetPosition(0);
    try {
        const TNSRRAnnotations night = ReadNSRRAnnotations(stream);
        for (const TAnnotationToWrite& annotation : night.Annotations)
            if (!std::isfinite(annotation.Onset) || annotation.Onset < 0 ||
                !std::isfinite(annotation.Duration) || annotation.Duration < 0 || annotation.Text.empty())
                std::abort();
        (void)night.UnmappedText();
    } catch (const ENSRRAnnotations&) {
    }
    return 0;
}
