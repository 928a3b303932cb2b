// Arbitrary bytes as the annotation signal of a data record: parsing must never read outside the buffer,
// raise or crash, and whatever was read must come back the same when written and read again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "edf/TAL.h"

namespace {

using namespace hypnova;

// The annotations of record 1 and one annotation signal, in list order.
std::vector<const TEDFPlusAnnotation*> Record(TCustomEDFplusAnnotationList& AList, int32_t ASignal) {
    std::vector<const TEDFPlusAnnotation*> annotations;
    for (int32_t i = 0; i < AList.Count(); ++i)
        if (const TEDFPlusAnnotation* annotation = AList.Item(i);
            annotation->DataRecNr() == 1 && annotation->AnnotationSignalNr() == ASignal)
            annotations.push_back(annotation);
    return annotations;
}

// Onsets and durations are written with 18 significant digits, the record onset with 15, and numbers
// below 1e-4 with 18 decimals: equal to the precision they were written with.
bool SameNumber(long double A, long double B, long double ARelative = 1e-17L) {
    if (std::isnan(A) || std::isnan(B))
        return std::isnan(A) && std::isnan(B);
    return A == B || std::fabs(A - B) <= std::fmax(std::fmax(std::fabs(A), std::fabs(B)) * ARelative, 1e-18L);
}
constexpr long double kRecordOnsetPrecision = 1e-14L;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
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
        if (list.WriteToBuffer(1, buffer.data(), buffer.size(), signal)) {
            TEDFplusAnnotationList again(30);
            again.ReadFromBuffer(1, buffer.data(), buffer.size(), signal);
            const std::vector<const TEDFPlusAnnotation*> before = Record(list, signal),
                                                         after = Record(again, signal);
            if (before.size() != after.size())
                std::abort();
            const long double recordOnset = signal == 0 ? list.GetBlock(1)->DataRecOnset() : NAN;
            for (size_t i = 0; i < before.size(); ++i)
                // An annotation at the record onset without duration shares the time-keeping TAL and its
                // onset.
                if (!SameNumber(before[i]->Onset(), after[i]->Onset(),
                                before[i]->Onset() == recordOnset && before[i]->Duration() == 0
                                    ? kRecordOnsetPrecision
                                    : 1e-17L) ||
                    // A duration is written only when it is above 0 (a negative one was reported when read).
                    !SameNumber(std::fmax(before[i]->Duration(), 0.0L), after[i]->Duration()) ||
                    before[i]->Annotation() != after[i]->Annotation())
                    std::abort();
            if (signal == 0 &&
                !SameNumber(recordOnset, again.GetBlock(1)->DataRecOnset(), kRecordOnsetPrecision))
                std::abort();
        }
    }
    // Walks while records may still be read step the list's way; once all are read, by position on the
    // ticks the annotations keep. Both must select the same, also for periods bounded by the list's own
    // times, which put annotations exactly on a bound.
    auto walk = [&list](long double ATstart, long double ATend, const char* AFilter) {
        TEDFplusAnnotationListIterator iterator;
        iterator.SetEDFplusTAL(&list);
        iterator.SetTstart(ATstart);
        iterator.SetTend(ATend);
        iterator.SetRegExprFilterStr(AFilter);
        std::vector<const TEDFPlusAnnotation*> selected;
        for (bool more = iterator.SelectFirst(); more; more = iterator.SelectNext())
            selected.push_back(iterator.Selected());
        return selected;
    };
    std::vector<std::pair<long double, long double>> periods{{-1e9L, 1e9L}};
    if (list.Count() > 0) {
        const TEDFPlusAnnotation& first = *list.Item(0);
        const TEDFPlusAnnotation& last = *list.Item(list.Count() - 1);
        periods.emplace_back(first.TemporalEnd(), last.Onset());
        periods.emplace_back(first.Onset(), first.Onset());
        periods.emplace_back(last.TemporalEnd(), 1e12L);
    }
    std::vector<std::vector<const TEDFPlusAnnotation*>> reading;
    for (const auto& [from, to] : periods)
        for (const char* filter : {"(?i)apnea", ""})
            reading.push_back(walk(from, to, filter));
    list.MarkAllBlocksRead();
    size_t k = 0;
    for (const auto& [from, to] : periods)
        for (const char* filter : {"(?i)apnea", ""})
            if (walk(from, to, filter) != reading[k++])
                std::abort();
    list.RemoveDuplicates(true);
    return 0;
}
