// The annotations of one data record: its "EDF Annotations" bytes parsed into the list, and written back.
#include "edf/TAL.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

#include "common/Format.h"
#include "common/StrUtils.h"
#include "edf/AnnotationListSupport.h"
#include "edf/TALText.h"
#include "edf/TimeGrid.h"

namespace hypnova {

using namespace tal;

TEDFPlusAnnotationDataBlock::TEDFPlusAnnotationDataBlock(TCustomEDFplusAnnotationList* AOwner,
                                                         int32_t ADataRecNr, long double ADataRecOnset)
    : FDataRecNr(ADataRecNr), FDataRecOnset(ADataRecOnset), FOwner(AOwner) {}

bool TEDFPlusAnnotationDataBlock::Contains(long double AOnset) const {
    // Without an owner the record length is unknown and taken as 0.
    return RecordHoldsTime(AOnset, FDataRecOnset, FOwner ? FOwner->BlockDuration() : 0);
}

bool TEDFPlusAnnotationDataBlock::Contains(const IHPDateTime& AOnset) const {
    if (!AOnset || !FOwner || !FOwner->FileStartDateTime())
        return false;
    // Onsets are seconds from the start of the file, so the date-time is turned into that form
    // first; without a file start the answer is false.
    return Contains(AOnset->SecDifference(FOwner->FileStartDateTime()));
}

void TEDFPlusAnnotationDataBlock::SetDataRecOnset(long double AValue) {
    // NaN is ignored, so the last usable onset stays. An onset that counts as the same does not
    // mark the block as modified.
    if (std::isnan(AValue) || SameRecordedTime(AValue, FDataRecOnset))
        return;
    FDataRecOnset = AValue;
    FModified = true;
}

bool TEDFPlusAnnotationDataBlock::Modified() const {
    if (FModified)
        return true;
    // The block keeps no annotations of its own: they live in the owner's list, so its lock is
    // held while they are looked up and read. The block needs an owner here.
    const std::lock_guard lock(FOwner->FAnnotationsListLock);
    const auto& annotations = FOwner->AnnotationsOfBlock(FDataRecNr);
    return std::any_of(annotations.begin(), annotations.end(), [](const auto* a) { return a->FModified; });
}

void TEDFPlusAnnotationDataBlock::SetModified(bool AValue) {
    FModified = AValue;
    if (AValue)
        return;
    // Clearing has to reach the annotations too, or Modified would still find a marked one.
    // Setting the mark touches the block alone.
    const std::lock_guard lock(FOwner->FAnnotationsListLock);
    for (TEDFPlusAnnotation* a : FOwner->AnnotationsOfBlock(FDataRecNr))
        a->FModified = false;
}

void TEDFPlusAnnotationDataBlock::Report(TTalError AError, int32_t AAnnotationSignalNr,
                                         const std::string& AText) {
    // Errors add up until the next read or build clears them, and they are kept even when no
    // handler is set.
    FLastError.Include(AError);
    if (FOwner && FOwner->OnTALReadDataError())
        FOwner->OnTALReadDataError()(*this, FDataRecNr, AAnnotationSignalNr, AText, AError);
}

namespace {

// The first byte at or after AFrom that is not zero, or AEnd: the padding after a record's TALs is most of
// its bytes, so it is passed over eight at a time.
const uint8_t* SkipZeros(const uint8_t* AFrom, const uint8_t* AEnd) {
    while (AFrom < AEnd && (reinterpret_cast<uintptr_t>(AFrom) & 7) != 0 && *AFrom == 0)
        ++AFrom;
    if (AFrom < AEnd && *AFrom != 0)
        return AFrom;
    while (AEnd - AFrom >= 8) {
        uint64_t word;
        std::memcpy(&word, AFrom, sizeof word);
        if (word != 0)
            break;
        AFrom += 8;
    }
    while (AFrom < AEnd && *AFrom == 0)
        ++AFrom;
    return AFrom;
}

bool IsAscii(std::string_view AText) {
    uint8_t bits = 0;
    for (const char c : AText)
        bits |= static_cast<uint8_t>(c);
    return bits < 0x80;
}

// The onset or duration of a TAL in its usual form, "+12.34" (signed as onsets are) or "12.34"; nothing
// for any other form, which the general reading checks and reports.
std::optional<long double> PlainTALNumber(std::string_view AText, bool ASigned) {
    if (AText.empty() || (ASigned ? AText[0] != '+' && AText[0] != '-' : AText[0] == '+' || AText[0] == '-'))
        return std::nullopt;
    return PlainDecimal(AText);
}

} // namespace

bool TEDFPlusAnnotationDataBlock::ReadFromBuffer(const uint8_t* ABuffer, size_t ABufferSize,
                                                 int32_t AAnnotationSignalNr) {
    HP_ASSERT(AAnnotationSignalNr >= 0, kInvalidSignalNr);
    FLastError.Clear();
    if (AAnnotationSignalNr == 0)
        FExtraTimeKeepingTexts = false;
    bool ok = true;
    {
        // Both locks once for the record, in their order, instead of at every annotation; the list is
        // sorted once, after the record.
        const std::lock_guard blocks(FOwner->FGetBlockAccess);
        const std::lock_guard annotations(FOwner->FAnnotationsListLock);
        const TUpdateGuard update(*FOwner);
        // TALs end at a zero byte, and zeros between them are passed over.
        const uint8_t* const end = ABuffer + ABufferSize;
        int32_t talIndex = 0;
        for (const uint8_t* tal = SkipZeros(ABuffer, end); ok && tal < end;) {
            const auto* zero =
                static_cast<const uint8_t*>(std::memchr(tal, 0, static_cast<size_t>(end - tal)));
            const std::string_view text(reinterpret_cast<const char*>(tal),
                                        static_cast<size_t>((zero ? zero : end) - tal));
            if (zero == nullptr) {
                Report(TALError_InvalidFormat, AAnnotationSignalNr, SanitizeUtf8(text));
                ok = false;
                break;
            }
            ok = ParseTAL(text, talIndex++, AAnnotationSignalNr);
            tal = SkipZeros(zero + 1, end);
        }
    }
    FModified = false;
    // Set even when a TAL was damaged: the bytes were read, and reading them again would add the same
    // annotations twice.
    FDataReadFromBuffer = true;
    return ok;
}

bool TEDFPlusAnnotationDataBlock::ParseTAL(std::string_view ATAL, int32_t ATALIndex,
                                           int32_t AAnnotationSignalNr) {
    // Valid UTF-8, the usual case, is parsed where it lies; other bytes become replacement characters.
    std::string sanitized;
    std::string_view text = ATAL;
    if (!IsAscii(text) && !IsValidUtf8(text)) {
        sanitized = SanitizeUtf8(text);
        text = sanitized;
    }
    size_t separator = 0;
    while (separator < text.size() && text[separator] != kSeparator && text[separator] != kDuration)
        ++separator;
    if (separator == text.size() || text.back() != kSeparator) {
        Report(TALError_InvalidEntry, AAnnotationSignalNr, std::string(text));
        return false;
    }

    long double onset = 0;
    if (const std::optional<long double> plain = PlainTALNumber(text.substr(0, separator), true)) {
        onset = *plain;
    } else {
        const std::string onsetText = Trim(text.substr(0, separator));
        if (onsetText.empty() || !OnlyNumberCharacters(onsetText) ||
            (onsetText[0] != '+' && onsetText[0] != '-')) {
            Report(TALError_InvalidOnset, AAnnotationSignalNr, onsetText);
            return false;
        }
        if (onsetText.find_first_of("Ee") != std::string::npos)
            Report(TALError_InvalidOnset, AAnnotationSignalNr, onsetText);
        if (!TryStrToFloat(onsetText, onset, FOwner->FormatSettings())) {
            Report(TALError_InvalidOnset, AAnnotationSignalNr, onsetText);
            return false;
        }
    }

    size_t position = separator + 1;
    const bool hasDuration = text[separator] == kDuration;
    long double duration = 0;
    if (hasDuration) {
        const size_t end = text.find(kSeparator, position);
        const std::string_view durationText = text.substr(position, end - position);
        if (const std::optional<long double> plain = PlainTALNumber(durationText, false)) {
            duration = *plain;
        } else {
            if (!OnlyNumberCharacters(durationText)) {
                Report(TALError_InvalidDuration, AAnnotationSignalNr, std::string(durationText));
                return false;
            }
            if (durationText.find_first_of("+-Ee") != std::string::npos)
                Report(TALError_InvalidDuration, AAnnotationSignalNr, std::string(durationText));
            if (!TryStrToFloat(durationText, duration, FOwner->FormatSettings())) {
                Report(TALError_InvalidDuration, AAnnotationSignalNr, std::string(durationText));
                return false;
            }
        }
        position = end + 1;
    }

    // The texts, each ended by a separator, are taken one by one where they lie.
    auto nextText = [&](std::string_view& AText) {
        if (position >= text.size())
            return false;
        const size_t end = text.find(kSeparator, position);
        AText = text.substr(position, end - position);
        position = end + 1;
        return true;
    };
    auto add = [&](std::string_view AText, int32_t AFileOrder) {
        if (FOwner->AddFromRecord(FDataRecNr, onset, duration, AText, AAnnotationSignalNr, AFileOrder) >= 0)
            return true;
        Report(TALError_AddToList, AAnnotationSignalNr, std::string(AText));
        return false;
    };
    constexpr int32_t kFromIndex = TCustomEDFplusAnnotationList::kFileOrderFromIndex;

    std::string_view first;
    const bool any = nextText(first);
    if (ATALIndex == 0 && AAnnotationSignalNr == 0) {
        // The time-keeping TAL: its onset is the record's onset.
        if (!any || !first.empty() || hasDuration) {
            Report(TALError_MissingTimeEvent, AAnnotationSignalNr, any ? std::string(first) : std::string());
            return false;
        }
        SetDataRecOnset(onset);
        // Some devices write more empty texts after it: they hold nothing, so they make no annotation.
    } else if (any) {
        if (ATALIndex == 0 && first.empty() && !hasDuration)
            Report(TALError_ExtraTimeEvent, AAnnotationSignalNr, std::string(first));
        if (!add(first, ATALIndex == 0 ? ATALIndex : kFromIndex))
            return false;
    }
    const bool timeKeeping = ATALIndex == 0 && AAnnotationSignalNr == 0;
    for (std::string_view next; nextText(next);) {
        if (timeKeeping && next.empty()) {
            FExtraTimeKeepingTexts = true;
            continue;
        }
        if (!add(next, kFromIndex))
            return false;
    }
    return true;
}

int32_t TEDFPlusAnnotationDataBlock::BuildTALs(uint8_t* ABuffer, size_t ABufferSize,
                                               int32_t AAnnotationSignalNr) {
    HP_ASSERT(AAnnotationSignalNr >= 0, kInvalidSignalNr);
    FLastError.Clear();
    int64_t count = 0;
    size_t written = 0;
    bool full = false;
    auto finish = [&](const std::string& ATAL) {
        count += static_cast<int64_t>(ATAL.size()) + 1;
        if (!ABuffer || full)
            return;
        if (written + ATAL.size() + 1 > ABufferSize) {
            Report(TALError_BufferFull, AAnnotationSignalNr, ATAL);
            full = true;
            return;
        }
        std::memcpy(ABuffer + written, ATAL.data(), ATAL.size());
        written += ATAL.size();
        ABuffer[written++] = 0;
    };

    std::string current;
    bool hasCurrent = false;
    bool timeKeeping = false; // current is the time-keeping TAL
    long double currentOnset = 0, currentDuration = 0;
    std::string timeKeepingOnset;
    if (AAnnotationSignalNr == 0) {
        timeKeepingOnset = SignedTALNumber(FDataRecOnset, 15);
        current = timeKeepingOnset;
        current.append(2, kSeparator);
        currentOnset = FDataRecOnset;
        hasCurrent = true;
        timeKeeping = true;
    }
    {
        const std::lock_guard lock(FOwner->FAnnotationsListLock);
        for (const TEDFPlusAnnotation* a : FOwner->AnnotationsOfBlock(FDataRecNr)) {
            if (a->FAnnotationSignalNr != AAnnotationSignalNr)
                continue;
            // Texts of one onset and duration share a TAL; an empty text gets one of its own, since in the
            // time-keeping TAL it would be read as no annotation, and so does a text whose onset the
            // time-keeping TAL's shorter number would move (it must read back as it was written).
            if (!hasCurrent || !SameHeldTime(a->FOnset, currentOnset) ||
                !SameHeldTime(a->FDuration, currentDuration) ||
                (timeKeeping && (a->FText->empty() || SignedTALNumber(a->FOnset, 18) != timeKeepingOnset))) {
                if (!current.empty())
                    finish(current);
                current = a->AsString();
                currentOnset = a->FOnset;
                currentDuration = a->FDuration;
                hasCurrent = true;
                timeKeeping = false;
            } else {
                current += *a->FText;
                current += kSeparator;
            }
        }
    }
    if (!current.empty())
        finish(current);
    if (ABuffer && written < ABufferSize)
        std::memset(ABuffer + written, 0, ABufferSize - written);
    return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

int32_t TEDFPlusAnnotationDataBlock::MinimalBufferSize(int32_t AAnnotationSignalNr) {
    // A null buffer makes this a pure measurement, but it still clears the errors of the last read
    // or write.
    return BuildTALs(nullptr, 0, AAnnotationSignalNr);
}

bool TEDFPlusAnnotationDataBlock::WriteToBuffer(uint8_t* ABuffer, size_t ABufferSize,
                                                int32_t AAnnotationSignalNr) {
    // On false the buffer holds the TALs before the first that did not fit, then zeroes. The
    // modified mark is left for the caller to clear.
    const int32_t count = BuildTALs(ABuffer, ABufferSize, AAnnotationSignalNr);
    return static_cast<size_t>(count) <= ABufferSize && !FLastError.Contains(TALError_BufferFull);
}

} // namespace hypnova
