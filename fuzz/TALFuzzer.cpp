// Arbitrary bytes as the annotation signal of a data record: parsing must never read outside the buffer,
// raise or crash, and whatever was read must be writable again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "edf/TAL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    using namespace hypnova;
    if (ASize == 0)
        return 0;
    // The first byte picks the annotation signal, so that both the time-keeping and the other rules run.
    const int32_t signal = AData[0] % 2;
    TEDFplusAnnotationList list(30);
    list.ReadFromBuffer(1, AData + 1, ASize - 1, signal);
    list.ReadFromBuffer(2, AData + 1, ASize - 1, 1 - signal);

    const int32_t needed = list.MinimalBufferSize(signal);
    if (needed >= 0 && needed < (1 << 20)) {
        std::vector<uint8_t> buffer(static_cast<size_t>(needed));
        list.WriteToBuffer(1, buffer.data(), buffer.size(), signal);
    }
    TEDFplusAnnotationListIterator iterator;
    iterator.SetEDFplusTAL(&list);
    iterator.SetTstart(-1e9L);
    iterator.SetTend(1e9L);
    iterator.SetRegExprFilterStr("(?i)apnea");
    for (bool more = iterator.SelectFirst(); more; more = iterator.SelectNext()) {
    }
    list.RemoveDuplicates(true);
    return 0;
}
