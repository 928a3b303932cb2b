// The annotations of one data record: its "EDF Annotations" bytes parsed into the list, and written back.
#include "edf/TAL.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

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
    return RecordHoldsTime(AOnset, FDataRecOnset, FOwner ? FOwner->BlockDuration() : 0);
}

bool TEDFPlusAnnotationDataBlock::Contains(const IHPDateTime& AOnset) const {
    if (!AOnset || !FOwner || !FOwner->FileStartDateTime())
        return false;
    return Contains(AOnset->SecDifference(FOwner->FileStartDateTime()));
}

void TEDFPlusAnnotationDataBlock::SetDataRecOnset(long double AValue) {
    if (std::isnan(AValue) || SameRecordedTime(AValue, FDataRecOnset))
        return;
    FDataRecOnset = AValue;
    FModified = true;
}

bool TEDFPlusAnnotationDataBlock::Modified() const {
    if (FModified)
        return true;
    const std::lock_guard lock(FOwner->FAnnotationsListLock);
    const auto& annotations = FOwner->AnnotationsOfBlock(FDataRecNr);
    return std::any_of(annotations.begin(), annotations.end(), [](const auto* a) { return a->FModified; });
}

void TEDFPlusAnnotationDataBlock::SetModified(bool AValue) {
    FModified = AValue;
    if (AValue)
        return;
    const std::lock_guard lock(FOwner->FAnnotationsListLock);
    for (TEDFPlusAnnotation* a : FOwner->AnnotationsOfBlock(FDataRecNr))
        a->FModified = false;
}

void TEDFPlusAnnotationDataBlock::Report(TTalError AError, int32_t AAnnotationSignalNr,
                                         const std::string& AText) {
    FLastError.Include(AError);
    if (FOwner && FOwner->OnTALReadDataError())
        FOwner->OnTALReadDataError()(*this, FDataRecNr, AAnnotationSignalNr, AText, AError);
}

bool TEDFPlusAnnotationDataBlock::ReadFromBuffer(const uint8_t* ABuffer, size_t ABufferSize,
                                                 int32_t AAnnotationSignalNr) {
    HP_ASSERT(AAnnotationSignalNr >= 0, kInvalidSignalNr);
    FLastError.Clear();
    if (AAnnotationSignalNr == 0)
        FExtraTimeKeepingTexts = false;
    bool ok = true;
    std::string tal;
    int32_t talIndex = 0;
    for (size_t i = 0; i < ABufferSize && ok; ++i) {
        if (ABuffer[i] != 0) {
            tal += static_cast<char>(ABuffer[i]);
        } else if (!tal.empty()) {
            ok = ParseTAL(tal, talIndex++, AAnnotationSignalNr);
            tal.clear();
        }
    }
    if (ok && !tal.empty()) {
        Report(TALError_InvalidFormat, AAnnotationSignalNr, SanitizeUtf8(tal));
        ok = false;
    }
    FModified = false;
    // Set even when a TAL was damaged: the bytes were read, and reading them again would add the same
    // annotations twice.
    FDataReadFromBuffer = true;
    return ok;
}

bool TEDFPlusAnnotationDataBlock::ParseTAL(const std::string& ATAL, int32_t ATALIndex,
                                           int32_t AAnnotationSignalNr) {
    // Valid UTF-8, the usual case, is parsed where it lies; other bytes become replacement characters.
    std::string sanitized;
    std::string_view text = ATAL;
    if (!IsValidUtf8(text)) {
        sanitized = SanitizeUtf8(text);
        text = sanitized;
    }
    const size_t separator = text.find_first_of("\x14\x15");
    if (separator == std::string_view::npos || text.back() != kSeparator) {
        Report(TALError_InvalidEntry, AAnnotationSignalNr, std::string(text));
        return false;
    }

    const std::string onsetText = Trim(std::string_view(text).substr(0, separator));
    if (onsetText.empty() || !OnlyNumberCharacters(onsetText) ||
        (onsetText[0] != '+' && onsetText[0] != '-')) {
        Report(TALError_InvalidOnset, AAnnotationSignalNr, onsetText);
        return false;
    }
    if (onsetText.find_first_of("Ee") != std::string::npos)
        Report(TALError_InvalidOnset, AAnnotationSignalNr, onsetText);
    long double onset = 0;
    if (!TryStrToFloat(onsetText, onset, FOwner->FormatSettings())) {
        Report(TALError_InvalidOnset, AAnnotationSignalNr, onsetText);
        return false;
    }

    size_t position = separator + 1;
    const bool hasDuration = text[separator] == kDuration;
    long double duration = 0;
    if (hasDuration) {
        const size_t end = text.find(kSeparator, position);
        const std::string durationText(text.substr(position, end - position));
        if (!OnlyNumberCharacters(durationText)) {
            Report(TALError_InvalidDuration, AAnnotationSignalNr, durationText);
            return false;
        }
        if (durationText.find_first_of("+-Ee") != std::string::npos)
            Report(TALError_InvalidDuration, AAnnotationSignalNr, durationText);
        if (!TryStrToFloat(durationText, duration, FOwner->FormatSettings())) {
            Report(TALError_InvalidDuration, AAnnotationSignalNr, durationText);
            return false;
        }
        position = end + 1;
    }

    std::vector<std::string_view> texts;
    while (position < text.size()) {
        const size_t end = text.find(kSeparator, position);
        texts.push_back(text.substr(position, end - position));
        position = end + 1;
    }

    size_t first = 0;
    if (ATALIndex == 0 && AAnnotationSignalNr == 0) {
        // The time-keeping TAL: its onset is the record's onset.
        if (texts.empty() || !texts[0].empty() || hasDuration) {
            Report(TALError_MissingTimeEvent, AAnnotationSignalNr,
                   texts.empty() ? std::string() : std::string(texts[0]));
            return false;
        }
        SetDataRecOnset(onset);
        first = 1;
        // Some devices write more empty texts after it: they hold nothing, so they make no annotation.
        const auto empty = std::remove(texts.begin() + 1, texts.end(), std::string_view());
        FExtraTimeKeepingTexts = empty != texts.end();
        texts.erase(empty, texts.end());
    } else if (ATALIndex == 0 && !texts.empty()) {
        if (texts[0].empty() && !hasDuration)
            Report(TALError_ExtraTimeEvent, AAnnotationSignalNr, std::string(texts[0]));
        if (FOwner->AddInternal(FDataRecNr, onset, duration, std::string(texts[0]), AAnnotationSignalNr,
                                ATALIndex) < 0) {
            Report(TALError_AddToList, AAnnotationSignalNr, std::string(texts[0]));
            return false;
        }
        first = 1;
    }
    for (size_t i = first; i < texts.size(); ++i) {
        if (FOwner->AddInternal(FDataRecNr, onset, duration, std::string(texts[i]), AAnnotationSignalNr,
                                TCustomEDFplusAnnotationList::kFileOrderFromIndex) < 0) {
            Report(TALError_AddToList, AAnnotationSignalNr, std::string(texts[i]));
            return false;
        }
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
                (timeKeeping &&
                 (a->FAnnotation.empty() || SignedTALNumber(a->FOnset, 18) != timeKeepingOnset))) {
                if (!current.empty())
                    finish(current);
                current = a->AsString();
                currentOnset = a->FOnset;
                currentDuration = a->FDuration;
                hasCurrent = true;
                timeKeeping = false;
            } else {
                current += a->FAnnotation;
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
    return BuildTALs(nullptr, 0, AAnnotationSignalNr);
}

bool TEDFPlusAnnotationDataBlock::WriteToBuffer(uint8_t* ABuffer, size_t ABufferSize,
                                                int32_t AAnnotationSignalNr) {
    const int32_t count = BuildTALs(ABuffer, ABufferSize, AAnnotationSignalNr);
    return static_cast<size_t>(count) <= ABufferSize && !FLastError.Contains(TALError_BufferFull);
}

} // namespace hypnova
