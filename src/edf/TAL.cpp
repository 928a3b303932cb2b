/*
 * Turns the annotations of EDF+ records into TAL bytes and back, and keeps them as one list that
 * can be searched, edited and walked. The list owns blocks, one slot per data record, and
 * annotations sorted by onset; each annotation carries its record's number, which ties the two
 * together. Reading splits a record at zero bytes, parses each TAL and adds its texts; writing
 * gathers a block's annotations again. TEDFplusAnnotationList loads missing blocks through a
 * callback, and the iterator filters its walk by period, signal and expression. Where both locks
 * are needed, the block lock comes before the annotation lock.
 */
#include "edf/TAL.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "common/Format.h"
#include "common/StrUtils.h"
#include "edf/EDFplus.h"
#include "edf/TimeGrid.h"

namespace hypnova {

namespace {

// Ends the onset or duration part and each text. A duration is announced by the other mark, so the
// first of the two marks found in a TAL tells whether a duration follows.
constexpr char kTALSeparator = '\x14';
constexpr char kTALDuration = '\x15';
constexpr const char* kInvalidFileStart = "Invalid filestart date/time";
constexpr const char* kInvalidSignalNr = "AnnotationSignalNr should be >= 0";
constexpr const char* kInvalidBlockIndex = "Invalid Block Index";

// "6.4E20" as "640000000000000000000": the digits of a number too large for the fixed format.
std::string WithoutExponent(const std::string& AText) {
    // The text must hold an 'E': both the digit loop and the exponent are cut at its position.
    const size_t e = AText.find('E');
    const bool negative = !AText.empty() && AText[0] == '-';
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < e; ++i)
        if (AText[i] != '.')
            digits += AText[i];
    const int exponent = std::stoi(AText.substr(e + 1));
    // For "6.4E20" the digits are "64" and the exponent is 20, so 21 integer digits are needed and
    // 19 zeros are appended.
    if (exponent + 1 > static_cast<int>(digits.size()))
        digits.append(static_cast<size_t>(exponent + 1) - digits.size(), '0');
    return (negative ? "-" : "") + digits;
}

// A number for a TAL: general format, but never an exponent, which EDF+ does not allow.
std::string TALNumber(long double AValue, int ADigits) {
    const TFormatSettings& english = EnglishUSFormatSettings();
    std::string text = FloatToStrF(AValue, TFloatFormat::ffGeneral, ADigits, 0, english);
    if (text.find('E') == std::string::npos)
        return text;
    text = FloatToStrF(AValue, TFloatFormat::ffFixed, ADigits, 18, english);
    // The fixed format gives up on more integer digits than the precision; trimming its zeros would
    // shorten the exponent.
    if (text.find('E') != std::string::npos)
        return WithoutExponent(text);
    // Zeros are trimmed only behind a decimal point, so "100" keeps its own.
    // "0.000001000000000000" becomes "0.000001", and a text of nothing but zeros shrinks to "0."
    // and then to "0". The point stops the loop before the text can run empty.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    return text;
}

// A TAL onset: always signed. The sign comes from the text written, not from the value: a tiny negative
// number written as "0" would otherwise lose its sign and with it the whole TAL.
std::string SignedTALNumber(long double AValue, int ADigits) {
    // ParseTAL refuses an onset without a leading sign, so 12.5 is written as "+12.5" and zero as
    // "+0".
    std::string text = TALNumber(AValue, ADigits);
    return !text.empty() && text[0] == '-' ? text : "+" + text;
}

// Checks the characters and not their arrangement: an empty text or "1-2" passes too. ParseTAL
// leaves the final word to TryStrToFloat.
bool OnlyNumberCharacters(std::string_view AText) {
    return AText.find_first_not_of("+-.0123456789Ee") == std::string_view::npos;
}

// Re-raises nothing: restores the list's update count however the block is left.
struct TUpdateGuard {
    TCustomEDFplusAnnotationList& List;
    explicit TUpdateGuard(TCustomEDFplusAnnotationList& AList) : List(AList) { List.BeginUpdate(); }
    ~TUpdateGuard() { List.EndUpdate(); }
    TUpdateGuard(const TUpdateGuard&) = delete;
    TUpdateGuard& operator=(const TUpdateGuard&) = delete;
};

// Saves the list's current annotation and puts it back at the end, so a method can walk the list
// with that same cursor without moving its caller's. If the saved annotation is removed in
// between, the cursor comes back as null.
struct TBookMarkGuard {
    TCustomEDFplusAnnotationList& List;
    explicit TBookMarkGuard(TCustomEDFplusAnnotationList& AList) : List(AList) { List.AddBookMark(); }
    ~TBookMarkGuard() { List.ReleaseBookMark(); }
    TBookMarkGuard(const TBookMarkGuard&) = delete;
    TBookMarkGuard& operator=(const TBookMarkGuard&) = delete;
};

// Marks a forced request: while the flag is set, RequestBlock calls the handler even for a block
// that is already in memory. The flag ends as false, not as its former value.
struct TBusyGuard {
    bool& Flag;
    explicit TBusyGuard(bool& AFlag) : Flag(AFlag) { Flag = true; }
    ~TBusyGuard() { Flag = false; }
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;
};

} // namespace

// --- TEDFPlusAnnotation ----------------------------------------------------------------------------------

TEDFPlusAnnotation::TEDFPlusAnnotation(TCustomEDFplusAnnotationList* AOwner) : FOwner(AOwner) {}

// Only fills the object. Joining the list, the list index and the file order are the work of
// AddInternal and Append. The signal number is stored after its check, so a negative one is not
// taken over.
TEDFPlusAnnotation::TEDFPlusAnnotation(TCustomEDFplusAnnotationList* AOwner, int32_t ADataRecNr,
                                       long double AOnset, long double ADuration,
                                       const std::string& AAnnotation, int32_t AAnnotationSignalNr)
    : FAnnotation(AAnnotation), FDataRecNr(ADataRecNr), FDuration(ADuration), FOnset(AOnset), FOwner(AOwner) {
    HP_ASSERT(AAnnotationSignalNr >= 0, kInvalidSignalNr);
    FAnnotationSignalNr = AAnnotationSignalNr;
}

TEDFPlusAnnotation::TEDFPlusAnnotation(TCustomEDFplusAnnotationList* AOwner, int32_t ADataRecNr,
                                       long double AOnset, const std::string& AAnnotation,
                                       int32_t AAnnotationSignalNr)
    : TEDFPlusAnnotation(AOwner, ADataRecNr, AOnset, 0, AAnnotation, AAnnotationSignalNr) {}

// AnnotationsOfBlock groups the annotations by this number, so its stored groups are out of date
// after a change and have to be rebuilt.
void TEDFPlusAnnotation::SetDataRecNr(int32_t AValue) {
    FDataRecNr = AValue;
    if (FOwner)
        FOwner->InvalidateBlockIndex();
}

void TEDFPlusAnnotation::SetAnnotation(const std::string& AValue) {
    if (FAnnotation == AValue)
        return;
    FAnnotation = AValue;
    FModified = true;
}

void TEDFPlusAnnotation::SetAnnotationSignalNr(int32_t AValue) {
    HP_ASSERT(AValue >= 0, kInvalidSignalNr);
    if (FAnnotationSignalNr == AValue)
        return;
    FAnnotationSignalNr = AValue;
    FModified = true;
}

// A value that SameHeldTime takes as equal to the present one is dropped, so it neither changes
// the duration nor marks the annotation as modified.
void TEDFPlusAnnotation::SetDuration(long double AValue) {
    if (SameHeldTime(FDuration, AValue))
        return;
    FDuration = AValue;
    FModified = true;
}

// The list is sorted by onset and its searches rely on that, so the owner must hear of a changed
// onset. A difference within the tolerance of SameRecordedTime is not stored and leaves the order
// alone.
void TEDFPlusAnnotation::SetOnset(long double AValue) {
    if (SameRecordedTime(FOnset, AValue))
        return;
    FOnset = AValue;
    FModified = true;
    if (FOwner)
        FOwner->OrderChanged();
}

// Changes the reference alone: the annotation is neither taken out of the old owner's list nor put
// into the new one.
void TEDFPlusAnnotation::SetOwner(TCustomEDFplusAnnotationList* AValue) {
    if (FOwner == AValue)
        return;
    FOwner = AValue;
    FModified = true;
}

int32_t TEDFPlusAnnotation::OwnerListIdx() const {
    return FOwner ? FOwner->IndexOf(this) : -1;
}

// Gives the TAL without its closing zero byte, which BuildTALs adds once no more texts join it.
// Onset 12.5, duration 30 and text "Arousal" give "+12.5", \x15, "30", \x14, "Arousal", \x14. A
// duration of zero or less is left out together with its mark.
std::string TEDFPlusAnnotation::AsString() const {
    std::string text = SignedTALNumber(FOnset, 18);
    if (FDuration > 0) {
        text += kTALDuration;
        text += TALNumber(FDuration, 18);
    }
    text += kTALSeparator;
    text += FAnnotation;
    text += kTALSeparator;
    return text;
}

// Builds a new object on each call, so adding the onset does not move the list's file start.
// EndDateTime relies on this when it adds the duration to the result. Null means there is no owner
// or no file start.
IHPDateTime TEDFPlusAnnotation::StartDateTime() const {
    if (!FOwner || !FOwner->FileStartDateTime())
        return nullptr;
    auto stamp = std::make_shared<THPDateTime>(FOwner->FileStartDateTime()->DateTime());
    stamp->Add(FOnset);
    return stamp;
}

IHPDateTime TEDFPlusAnnotation::EndDateTime() const {
    IHPDateTime stamp = StartDateTime();
    if (stamp)
        stamp->Add(FDuration);
    return stamp;
}

// The onset is held in seconds from the file start, so without an owner that has one the date
// cannot be converted and an exception is thrown.
void TEDFPlusAnnotation::SetStartDateTime(const IHPDateTime& AValue) {
    if (!FOwner || !FOwner->FileStartDateTime() || !AValue)
        throw EEDFplusTAL(kInvalidFileStart);
    SetOnset(AValue->SecDifference(FOwner->FileStartDateTime()->DateTime()));
}

// Changes the duration and leaves the onset alone. The end is measured from the present start, so
// when both change, set the start first: with start 10 and end 40 the duration becomes 30, and
// moving the start to 20 afterwards puts the end at 50.
void TEDFPlusAnnotation::SetEndDateTime(const IHPDateTime& AValue) {
    const IHPDateTime start = StartDateTime();
    if (!start || !AValue)
        throw EEDFplusTAL(kInvalidFileStart);
    SetDuration(AValue->SecDifference(start));
}

// --- TEDFPlusAnnotationDataBlock -------------------------------------------------------------------------

TEDFPlusAnnotationDataBlock::TEDFPlusAnnotationDataBlock(TCustomEDFplusAnnotationList* AOwner,
                                                         int32_t ADataRecNr, long double ADataRecOnset)
    : FDataRecNr(ADataRecNr), FDataRecOnset(ADataRecOnset), FOwner(AOwner) {}

// Without an owner the record length is unknown and counts as zero.
bool TEDFPlusAnnotationDataBlock::Contains(long double AOnset) const {
    return RecordHoldsTime(AOnset, FDataRecOnset, FOwner ? FOwner->BlockDuration() : 0);
}

bool TEDFPlusAnnotationDataBlock::Contains(const IHPDateTime& AOnset) const {
    if (!AOnset || !FOwner || !FOwner->FileStartDateTime())
        return false;
    return Contains(AOnset->SecDifference(FOwner->FileStartDateTime()));
}

// NaN stands for an unknown onset. It is ignored here, so that AddBlock with NaN on an existing
// block does not wipe out an onset already known.
void TEDFPlusAnnotationDataBlock::SetDataRecOnset(long double AValue) {
    if (std::isnan(AValue) || SameRecordedTime(AValue, FDataRecOnset))
        return;
    FDataRecOnset = AValue;
    FModified = true;
}

// A block counts as modified through its own flag or through that of an annotation in its record.
// Unless its own flag is set, it needs an owner.
bool TEDFPlusAnnotationDataBlock::Modified() const {
    if (FModified)
        return true;
    // Held for as long as the returned reference is used, since a rebuild of the block index would
    // change the vector under it. AnnotationsOfBlock takes the same lock again, so the lock has to
    // be recursive.
    const std::lock_guard lock(FOwner->FAnnotationsListLock);
    const auto& annotations = FOwner->AnnotationsOfBlock(FDataRecNr);
    return std::any_of(annotations.begin(), annotations.end(), [](const auto* a) { return a->FModified; });
}

// Setting marks the block alone. Clearing must also reach the annotations of the record, or
// Modified would go on returning true because of them.
void TEDFPlusAnnotationDataBlock::SetModified(bool AValue) {
    FModified = AValue;
    if (AValue)
        return;
    const std::lock_guard lock(FOwner->FAnnotationsListLock);
    for (TEDFPlusAnnotation* a : FOwner->AnnotationsOfBlock(FDataRecNr))
        a->FModified = false;
}

// Collects the error in the block's error set and tells the handler, if there is one. Whether
// parsing goes on is decided by the caller: some errors are reported while the value is still
// used.
void TEDFPlusAnnotationDataBlock::Report(TTalError AError, int32_t AAnnotationSignalNr,
                                         const std::string& AText) {
    FLastError.Include(AError);
    if (FOwner && FOwner->OnTALReadDataError())
        FOwner->OnTALReadDataError()(*this, FDataRecNr, AAnnotationSignalNr, AText, AError);
}

// Cuts the bytes at each zero and hands the pieces to ParseTAL in order. Runs of zeros, such as
// the padding at the end of a record, produce no piece and do not advance the TAL index. The first
// TAL that fails ends the reading; annotations added before it stay in the list.
bool TEDFPlusAnnotationDataBlock::ReadFromBuffer(const uint8_t* ABuffer, size_t ABufferSize,
                                                 int32_t AAnnotationSignalNr) {
    HP_ASSERT(AAnnotationSignalNr >= 0, kInvalidSignalNr);
    FLastError.Clear();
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
    // Bytes left over here were not closed by a zero byte, so the last TAL is incomplete and is
    // reported instead of parsed.
    if (ok && !tal.empty()) {
        Report(TALError_InvalidFormat, AAnnotationSignalNr, SanitizeUtf8(tal));
        ok = false;
    }
    // Adding the parsed annotations marked this block as modified through MarkBlockModified,
    // although they came from the file. The flag is therefore cleared after the loop, not before
    // it.
    FModified = false;
    // Set even when a TAL was damaged: the bytes were read, and reading them again would add the same
    // annotations twice.
    FDataReadFromBuffer = true;
    return ok;
}

// Parses one TAL without its zero byte: signed onset, optional duration, then texts that each end
// in \x14. "+5", \x15, "30", \x14, "A", \x14, "B", \x14 yields two annotations, A and B, both at
// onset 5 with duration 30. ATALIndex is the position of the TAL within the record's bytes for
// this signal. The block must have an owner.
bool TEDFPlusAnnotationDataBlock::ParseTAL(const std::string& ATAL, int32_t ATALIndex,
                                           int32_t AAnnotationSignalNr) {
    const std::string text = SanitizeUtf8(ATAL);
    const size_t separator = text.find_first_of("\x14\x15");
    // Requiring \x14 as the last character is what lets the later searches for it succeed: neither
    // the duration nor any text can run past the end.
    if (separator == std::string::npos || text.back() != kTALSeparator) {
        Report(TALError_InvalidEntry, AAnnotationSignalNr, text);
        return false;
    }

    const std::string onsetText = Trim(std::string_view(text).substr(0, separator));
    if (onsetText.empty() || !OnlyNumberCharacters(onsetText) ||
        (onsetText[0] != '+' && onsetText[0] != '-')) {
        Report(TALError_InvalidOnset, AAnnotationSignalNr, onsetText);
        return false;
    }
    // An exponent is reported but does not end the parsing: the number is still read and used.
    if (onsetText.find_first_of("Ee") != std::string::npos)
        Report(TALError_InvalidOnset, AAnnotationSignalNr, onsetText);
    long double onset = 0;
    if (!TryStrToFloat(onsetText, onset, FOwner->FormatSettings())) {
        Report(TALError_InvalidOnset, AAnnotationSignalNr, onsetText);
        return false;
    }

    size_t position = separator + 1;
    const bool hasDuration = text[separator] == kTALDuration;
    long double duration = 0;
    if (hasDuration) {
        const size_t end = text.find(kTALSeparator, position);
        const std::string durationText = text.substr(position, end - position);
        if (!OnlyNumberCharacters(durationText)) {
            Report(TALError_InvalidDuration, AAnnotationSignalNr, durationText);
            return false;
        }
        // A sign or an exponent in the duration is reported, yet the value is still used if it can
        // be read as a number.
        if (durationText.find_first_of("+-Ee") != std::string::npos)
            Report(TALError_InvalidDuration, AAnnotationSignalNr, durationText);
        if (!TryStrToFloat(durationText, duration, FOwner->FormatSettings())) {
            Report(TALError_InvalidDuration, AAnnotationSignalNr, durationText);
            return false;
        }
        position = end + 1;
    }

    std::vector<std::string> texts;
    // Two marks in a row give an empty text: "+0", \x14, \x14 leaves one empty entry, while "+0",
    // \x14 leaves none. The check of the time-keeping TAL below depends on this difference.
    while (position < text.size()) {
        const size_t end = text.find(kTALSeparator, position);
        texts.push_back(text.substr(position, end - position));
        position = end + 1;
    }

    size_t first = 0;
    if (ATALIndex == 0 && AAnnotationSignalNr == 0) {
        // The time-keeping TAL: its onset is the record's onset.
        if (texts.empty() || !texts[0].empty() || hasDuration) {
            Report(TALError_MissingTimeEvent, AAnnotationSignalNr, texts.empty() ? std::string() : texts[0]);
            return false;
        }
        SetDataRecOnset(onset);
        // The text is skipped because it is the empty one that marks the time-keeping TAL. Texts
        // behind it in the same TAL are ordinary annotations at the record's onset and are added
        // by the last loop.
        first = 1;
    } else if (ATALIndex == 0 && !texts.empty()) {
        // Only annotation signal 0 carries the record's time. A similar entry on another signal is
        // reported, but still added as an annotation with an empty text.
        if (texts[0].empty() && !hasDuration)
            Report(TALError_ExtraTimeEvent, AAnnotationSignalNr, texts[0]);
        // The first text takes the TAL index, here 0, as its file order, so it sorts ahead of
        // annotations with the same onset and a higher order.
        if (FOwner->AddInternal(FDataRecNr, onset, duration, texts[0], AAnnotationSignalNr, ATALIndex) < 0) {
            Report(TALError_AddToList, AAnnotationSignalNr, texts[0]);
            return false;
        }
        first = 1;
    }
    // The remaining texts get their file order in Append, from their place in the list, which
    // keeps texts of the same onset in the order in which they were read.
    for (size_t i = first; i < texts.size(); ++i) {
        if (FOwner->AddInternal(FDataRecNr, onset, duration, texts[i], AAnnotationSignalNr,
                                TCustomEDFplusAnnotationList::kFileOrderFromIndex) < 0) {
            Report(TALError_AddToList, AAnnotationSignalNr, texts[i]);
            return false;
        }
    }
    return true;
}

// Writes the TALs of this record for one signal and returns the bytes they need, closing zeros
// included. With a null buffer it only counts, which is how MinimalBufferSize uses it. Onset 0 and
// one annotation "A" at 5 on signal 0 take 5 + 6 = 11 bytes.
int32_t TEDFPlusAnnotationDataBlock::BuildTALs(uint8_t* ABuffer, size_t ABufferSize,
                                               int32_t AAnnotationSignalNr) {
    HP_ASSERT(AAnnotationSignalNr >= 0, kInvalidSignalNr);
    FLastError.Clear();
    int64_t count = 0;
    size_t written = 0;
    bool full = false;
    auto finish = [&](const std::string& ATAL) {
        // Counted before the checks for room, so the result is the full need even when the buffer
        // is too small.
        count += static_cast<int64_t>(ATAL.size()) + 1;
        if (!ABuffer || full)
            return;
        // A TAL is written whole or not at all. After the first that does not fit, later ones are
        // skipped too, even if they are shorter, and the error is reported once.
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
    long double currentOnset = 0, currentDuration = 0;
    // Signal 0 starts with the time-keeping TAL, the record's onset with an empty text. Since its
    // duration counts as zero, annotations at that onset without a duration join it: "+30", \x14,
    // \x14, "Lights off", \x14. ParseTAL reads such texts back as annotations.
    if (AAnnotationSignalNr == 0) {
        current = SignedTALNumber(FDataRecOnset, 15);
        current.append(2, kTALSeparator);
        currentOnset = FDataRecOnset;
        hasCurrent = true;
    }
    {
        const std::lock_guard lock(FOwner->FAnnotationsListLock);
        // The annotations come in list order, so equal onsets lie side by side. Only neighbours
        // are joined: durations 0, 30, 0 at one onset give three TALs if the onset differs from
        // that of the time-keeping TAL.
        for (const TEDFPlusAnnotation* a : FOwner->AnnotationsOfBlock(FDataRecNr)) {
            if (a->FAnnotationSignalNr != AAnnotationSignalNr)
                continue;
            // Texts of one onset and duration share a TAL.
            if (!hasCurrent || !SameHeldTime(a->FOnset, currentOnset) ||
                !SameHeldTime(a->FDuration, currentDuration)) {
                if (!current.empty())
                    finish(current);
                current = a->AsString();
                currentOnset = a->FOnset;
                currentDuration = a->FDuration;
                hasCurrent = true;
            } else {
                current += a->FAnnotation;
                current += kTALSeparator;
            }
        }
    }
    if (!current.empty())
        finish(current);
    // Clears what the buffer held before, since ReadFromBuffer would take leftover bytes for
    // further TALs.
    if (ABuffer && written < ABufferSize)
        std::memset(ABuffer + written, 0, ABufferSize - written);
    // The sum is kept in 64 bits and capped here, so it cannot turn negative in the 32-bit result.
    return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

int32_t TEDFPlusAnnotationDataBlock::MinimalBufferSize(int32_t AAnnotationSignalNr) {
    return BuildTALs(nullptr, 0, AAnnotationSignalNr);
}

// False when the TALs need more than the buffer holds. Those that fitted before the first failure
// are in the buffer all the same.
bool TEDFPlusAnnotationDataBlock::WriteToBuffer(uint8_t* ABuffer, size_t ABufferSize,
                                                int32_t AAnnotationSignalNr) {
    const int32_t count = BuildTALs(ABuffer, ABufferSize, AAnnotationSignalNr);
    return static_cast<size_t>(count) <= ABufferSize && !FLastError.Contains(TALError_BufferFull);
}

// --- TCustomEDFplusAnnotationList ------------------------------------------------------------------------

TCustomEDFplusAnnotationList::TCustomEDFplusAnnotationList(long double ABlockDuration)
    : FBlockDuration(ABlockDuration), FFormatSettings(EnglishUSFormatSettings()) {}

TCustomEDFplusAnnotationList::~TCustomEDFplusAnnotationList() = default;

// Sort order of the list: onset first, then file order. File orders 3, -1 and 0 at one onset come
// out as 0, 3, -1. Two annotations without a file order count as equal, and the stable sort keeps
// them in the order in which they were added.
bool TCustomEDFplusAnnotationList::Less(const TEDFPlusAnnotation& A, const TEDFPlusAnnotation& B) {
    const int onset = CompareRecordedTimes(A.FOnset, B.FOnset);
    if (onset != 0)
        return onset < 0;
    // Without a file order an annotation comes after those that have one.
    const int64_t orderA = A.FFileOrder < 0 ? INT64_MAX : A.FFileOrder;
    const int64_t orderB = B.FFileOrder < 0 ? INT64_MAX : B.FFileOrder;
    return orderA < orderB;
}

// Refreshes the stored positions from AFrom to the end; earlier entries have not moved. IndexOf
// uses these positions as hints. The groups of AnnotationsOfBlock follow the list order, so they
// are dropped as well.
void TCustomEDFplusAnnotationList::Reindex(size_t AFrom) {
    for (size_t i = AFrom; i < FAnnotationsList.size(); ++i)
        FAnnotationsList[i]->FListIndex = i;
    FBlockIndexValid = false;
}

// Returns the annotations of one record in list order, from groups built on the first call after a
// change. Record numbers 0, 2, 2 give three groups with the middle one empty. Negative record
// numbers are left out, and an unknown block gives an empty vector. The reference points into the
// index, so callers hold the annotation lock while they use it.
const std::vector<TEDFPlusAnnotation*>& TCustomEDFplusAnnotationList::AnnotationsOfBlock(int32_t ABlockNr) {
    static const std::vector<TEDFPlusAnnotation*> none;
    const std::lock_guard lock(FAnnotationsListLock);
    if (!FBlockIndexValid) {
        FBlockIndex.clear();
        for (const auto& a : FAnnotationsList) {
            if (a->FDataRecNr < 0)
                continue;
            const auto block = static_cast<size_t>(a->FDataRecNr);
            if (block >= FBlockIndex.size())
                FBlockIndex.resize(block + 1);
            FBlockIndex[block].push_back(a.get());
        }
        FBlockIndexValid = true;
    }
    if (ABlockNr < 0 || static_cast<size_t>(ABlockNr) >= FBlockIndex.size())
        return none;
    return FBlockIndex[static_cast<size_t>(ABlockNr)];
}

// Brings the list back into order. The first FSortedCount entries are sorted already and later
// ones were appended since, so usually just that tail needs work. FOrderDirty says that onsets
// inside the sorted part may have changed, and then everything is sorted.
void TCustomEDFplusAnnotationList::SortPending() {
    const std::lock_guard lock(FAnnotationsListLock);
    auto less = [](const std::unique_ptr<TEDFPlusAnnotation>& A,
                   const std::unique_ptr<TEDFPlusAnnotation>& B) { return Less(*A, *B); };
    auto& list = FAnnotationsList;
    // Stable sorts and merges: they stay within bounds even where the tolerance makes the order inexact.
    if (FOrderDirty) {
        std::stable_sort(list.begin(), list.end(), less);
        Reindex(0);
        FOrderDirty = false;
        FSortedCount = list.size();
        return;
    }
    if (FSortedCount >= list.size())
        return;
    const auto middle = list.begin() + static_cast<std::ptrdiff_t>(FSortedCount);
    std::stable_sort(middle, list.end(), less);
    // Records usually arrive in order, so the new annotations mostly belong at the end: merge only from
    // where the first of them belongs.
    auto from = middle;
    // Nothing is merged if the tail already belongs at the end. With 10, 20, 30 sorted and 40, 25
    // appended, the tail becomes 25, 40; 25 belongs before 30, so the merge starts at index 2 and
    // 10 and 20 stay untouched. Searching for the upper bound keeps older annotations ahead of new
    // ones that compare equal.
    if (FSortedCount > 0 && less(*middle, *(middle - 1))) {
        from = std::upper_bound(list.begin(), middle, *middle, less);
        std::inplace_merge(from, middle, list.end(), less);
    }
    Reindex(static_cast<size_t>(from - list.begin()));
    FSortedCount = list.size();
}

// Marks the whole order as unknown first; otherwise SortPending would look no further than the
// appended tail.
void TCustomEDFplusAnnotationList::Sort() {
    const std::lock_guard lock(FAnnotationsListLock);
    FOrderDirty = true;
    SortPending();
}

void TCustomEDFplusAnnotationList::BeginUpdate() {
    ++FUpdateCount;
}

// The last of nested calls sorts everything appended meanwhile in one go. A call without a
// matching BeginUpdate does nothing.
void TCustomEDFplusAnnotationList::EndUpdate() {
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        SortPending();
}

// Takes ownership and puts the annotation at the end. Outside an update the list is sorted at
// once, so the annotation may move: the result is its position before that sort, and IndexOf gives
// the one after it.
int32_t TCustomEDFplusAnnotationList::Append(std::unique_ptr<TEDFPlusAnnotation> AAnnotation) {
    const std::lock_guard lock(FAnnotationsListLock);
    const size_t index = FAnnotationsList.size();
    HP_ASSERT(index < static_cast<size_t>(INT32_MAX), kAssertIndexOutOfRange);
    AAnnotation->FListIndex = index;
    // Replaced before any sort, because Less compares the file order.
    if (AAnnotation->FFileOrder == kFileOrderFromIndex)
        AAnnotation->FFileOrder = static_cast<int32_t>(index);
    FAnnotationsList.push_back(std::move(AAnnotation));
    FBlockIndexValid = false;
    if (FUpdateCount == 0)
        SortPending();
    return static_cast<int32_t>(index);
}

// Looks the block up with BaseBlock, so marking does not load anything. A record without a block
// is ignored.
void TCustomEDFplusAnnotationList::MarkBlockModified(int32_t ABlockNr) {
    const std::lock_guard lock(FGetBlockAccess);
    if (TEDFPlusAnnotationDataBlock* block = BaseBlock(ABlockNr))
        block->FModified = true;
}

// Creates, appends and marks, and turns an exception into -1 with an error in the list. The file
// order is -1 for annotations added through the public methods; ParseTAL passes its own, so the
// ones it read come first at equal onsets.
int32_t TCustomEDFplusAnnotationList::AddInternal(int32_t ABlockNr, long double AOnset, long double ADuration,
                                                  const std::string& AAnnotation, int32_t AAnnotationSignalNr,
                                                  int32_t AFileOrder) {
    SetLastError({});
    try {
        auto annotation = std::make_unique<TEDFPlusAnnotation>(this, ABlockNr, AOnset, ADuration, AAnnotation,
                                                               AAnnotationSignalNr);
        annotation->FFileOrder = AFileOrder;
        // The pointer stays valid after the move, since the list then owns the same object.
        const TEDFPlusAnnotation* added = annotation.get();
        const int32_t index = Append(std::move(annotation));
        // Append has released the annotation lock by now, so the block lock is not requested while
        // this method holds the other one.
        MarkBlockModified(ABlockNr);
        // The pre-reading thread adds annotations while the main thread may read the cache.
        const std::lock_guard lock(FAnnotationsListLock);
        // An existing cached end is only moved forward. Without one there is nothing to update,
        // and LastAnnotationEnd works it out when asked.
        if (FLastAnnotationEnd) {
            const IHPDateTime end = added->EndDateTime();
            if (end && FLastAnnotationEnd->Compare(end, opLess))
                FLastAnnotationEnd = end;
        }
        return index;
    } catch (const std::exception&) {
        SetLastError({TALError_AddToList});
        return -1;
    }
}

int32_t TCustomEDFplusAnnotationList::Add(int32_t ABlockNr, long double AOnset, long double ADuration,
                                          const std::string& AAnnotation, int32_t AAnnotationSignalNr) {
    return AddInternal(ABlockNr, AOnset, ADuration, AAnnotation, AAnnotationSignalNr, -1);
}

// The type of the first argument selects the overload: Add(30, 5.0L, text, 0) means record 30 and
// onset 5, whereas Add(30.0L, 5.0L, text, 0) means onset 30 and duration 5.
int32_t TCustomEDFplusAnnotationList::Add(int32_t ABlockNr, long double AOnset,
                                          const std::string& AAnnotation, int32_t AAnnotationSignalNr) {
    return Add(ABlockNr, AOnset, 0, AAnnotation, AAnnotationSignalNr);
}

// The record is looked up from the onset. If none is found, nothing is added and the result is -1.
int32_t TCustomEDFplusAnnotationList::Add(long double AOnset, long double ADuration,
                                          const std::string& AAnnotation, int32_t AAnnotationSignalNr) {
    const int32_t block = GetBlockByOnset(AOnset);
    if (block < 0) {
        SetLastError({TALError_BlockNotFound});
        return -1;
    }
    return Add(block, AOnset, ADuration, AAnnotation, AAnnotationSignalNr);
}

int32_t TCustomEDFplusAnnotationList::Add(long double AOnset, const std::string& AAnnotation,
                                          int32_t AAnnotationSignalNr) {
    return Add(AOnset, 0, AAnnotation, AAnnotationSignalNr);
}

// Adds a new annotation with the same contents, moved by AdOnset seconds: onset 100 with AdOnset
// -20 lands at 80. The record number is not copied but looked up for the new onset.
int32_t TCustomEDFplusAnnotationList::Add(const TEDFPlusAnnotation& AAnnotation, long double AdOnset) {
    return Add(AAnnotation.Onset() + AdOnset, AAnnotation.Duration(), AAnnotation.Annotation(),
               AAnnotation.AnnotationSignalNr());
}

// --- blocks ----------------------------------------------------------------------------------------------

TEDFPlusAnnotationDataBlock* TCustomEDFplusAnnotationList::BaseBlock(int32_t ABlockNr) const {
    const std::lock_guard lock(FGetBlockAccess);
    if (ABlockNr < 0 || static_cast<size_t>(ABlockNr) >= FBlocksList.size())
        return nullptr;
    return FBlocksList[static_cast<size_t>(ABlockNr)].get();
}

// Counts slots, including empty ones that arose when a higher block number was added first.
int32_t TCustomEDFplusAnnotationList::SlotCount() const {
    const std::lock_guard lock(FGetBlockAccess);
    return static_cast<int32_t>(FBlocksList.size());
}

// Makes sure that a record has a block. An existing block keeps its contents and merely takes the
// onset; NaN says that the onset is not known yet. Slots skipped on the way to ABlockNr stay null.
bool TCustomEDFplusAnnotationList::AddBlock(int32_t ABlockNr, long double AOnset) {
    HP_ASSERT(ABlockNr >= 0, kInvalidBlockIndex);
    HP_ASSERT(std::isnan(AOnset) || AOnset >= 0, "Invalid BlockOnset");
    const std::lock_guard lock(FGetBlockAccess);
    const auto slot = static_cast<size_t>(ABlockNr);
    // Grows in steps of 1024: slot 0 reserves 1025 entries, and slot 1025 is the first to raise
    // that to 2049.
    if (slot >= FBlocksList.capacity())
        FBlocksList.reserve((slot / 1024 + 1) * 1024 + 1);
    if (slot >= FBlocksList.size())
        FBlocksList.resize(slot + 1);
    auto& block = FBlocksList[slot];
    if (block) {
        block->SetDataRecOnset(AOnset);
    } else {
        block = std::make_unique<TEDFPlusAnnotationDataBlock>(this, ABlockNr, AOnset);
        block->FModified = true;
    }
    return true;
}

bool TCustomEDFplusAnnotationList::AddBlocks(int32_t ABlockNr, long double AOnset, int32_t ANrBlocks) {
    HP_ASSERT(AOnset >= 0, "Invalid BlockOnset");
    HP_ASSERT(FBlockDuration > 0, "Block duration invalid");
    // Each onset is computed from the first one rather than from its neighbour, so rounding does
    // not add up. Onset 0 and duration 30 give 0, 30, 60 for three blocks.
    for (int32_t i = 0; i < ANrBlocks; ++i)
        if (!AddBlock(ABlockNr + i, AOnset + i * FBlockDuration))
            return false;
    return true;
}

void TCustomEDFplusAnnotationList::SetBlocksListCapacity(int32_t ACapacity) {
    const std::lock_guard lock(FGetBlockAccess);
    if (ACapacity >= 0 && static_cast<size_t>(ACapacity) >= FBlocksList.capacity())
        FBlocksList.reserve(static_cast<size_t>(ACapacity) + 1);
}

// Tells whether the block object exists, not whether its bytes were read; the latter is
// DataReadFromBuffer.
bool TCustomEDFplusAnnotationList::BlockInMemory(int32_t ABlockNr) const {
    HP_ASSERT(ABlockNr >= 0, kInvalidBlockIndex);
    return BaseBlock(ABlockNr) != nullptr;
}

TEDFPlusAnnotationDataBlock* TCustomEDFplusAnnotationList::GetBlock(int32_t ABlockNr) {
    const std::lock_guard lock(FGetBlockAccess);
    HP_ASSERT(ABlockNr >= 0, kInvalidBlockIndex);
    SetLastError({});
    return BaseBlock(ABlockNr);
}

int32_t TCustomEDFplusAnnotationList::GetBlockCount() {
    return SlotCount();
}

// An empty slot breaks the sequence, as does a record that does not follow directly on its
// predecessor. With fewer than two blocks the result is true.
bool TCustomEDFplusAnnotationList::BlocksContinuous() {
    const int32_t count = GetBlockCount();
    for (int32_t i = 0; i + 1 < count; ++i) {
        const TEDFPlusAnnotationDataBlock* block = GetBlock(i);
        const TEDFPlusAnnotationDataBlock* next = GetBlock(i + 1);
        if (!block || !next || !RecordFollows(next->DataRecOnset(), block->DataRecOnset(), FBlockDuration))
            return false;
    }
    return true;
}

// Compares the onsets of the present blocks only, skipping empty slots. Gaps are allowed, but two
// blocks with the same onset are not in order.
bool TCustomEDFplusAnnotationList::BlocksInOrder() {
    const std::lock_guard lock(FGetBlockAccess);
    const TEDFPlusAnnotationDataBlock* previous = nullptr;
    for (const auto& block : FBlocksList) {
        if (!block)
            continue;
        if (previous && !HeldTimeBefore(previous->DataRecOnset(), block->DataRecOnset()))
            return false;
        previous = block.get();
    }
    return true;
}

// The cursor and the bookmarks point into the list, so they go together with the annotations, as
// do the block index and the cached end. The blocks themselves stay.
void TCustomEDFplusAnnotationList::ClearAnnotations() {
    const std::lock_guard lock(FAnnotationsListLock);
    FAnnotationsList.clear();
    FBlockIndex.clear();
    FBlockIndexValid = false;
    FSortedCount = 0;
    FOrderDirty = false;
    FCurrent = nullptr;
    FBookMarks.clear();
    FLastAnnotationEnd.reset();
}

void TCustomEDFplusAnnotationList::Clear() {
    // Taken before ClearAnnotations takes the annotation lock, in keeping with the lock order.
    const std::lock_guard blockLock(FGetBlockAccess);
    ClearAnnotations();
    FBlocksList.clear();
    FAllBlocksAvailable = false;
    FBlocksReadWatermark = 0;
}

void TCustomEDFplusAnnotationList::CancelChanges() {
    Clear();
}

int32_t TCustomEDFplusAnnotationList::GetBlockByOnset(long double AOnset) {
    const std::lock_guard lock(FGetBlockAccess);
    for (size_t i = 0; i < FBlocksList.size(); ++i)
        if (FBlocksList[i] && HeldTimeAtOrBefore(FBlocksList[i]->DataRecOnset(), AOnset))
            return static_cast<int32_t>(i);
    return -1;
}

// Dates are converted to seconds from the file start. Without a date or a file start the result is
// -1.
int32_t TCustomEDFplusAnnotationList::GetBlockByOnset(const IHPDateTime& AOnset) {
    if (!AOnset || !FFileStartDateTime)
        return -1;
    return GetBlockByOnset(AOnset->SecDifference(FFileStartDateTime));
}

// --- selection -------------------------------------------------------------------------------------------

int32_t TCustomEDFplusAnnotationList::AddBookMark() {
    FBookMarks.push_back(FCurrent);
    return static_cast<int32_t>(FBookMarks.size()) - 1;
}

void TCustomEDFplusAnnotationList::ReleaseBookMark() {
    if (FBookMarks.empty())
        return;
    FCurrent = FBookMarks.back();
    FBookMarks.pop_back();
}

// On an empty list the result is false and the caller's pointer is left as it was.
bool TCustomEDFplusAnnotationList::SelectFirst(TEDFPlusAnnotation*& AAnnotation) {
    const std::lock_guard lock(FAnnotationsListLock);
    SetLastError({});
    if (FAnnotationsList.empty())
        return false;
    AAnnotation = FAnnotationsList.front().get();
    return true;
}

// Finds the first annotation whose onset is not before AOnset: among 10, 20, 30 the value 15
// selects 20, and 35 selects nothing. This is a binary search and needs a sorted list, so it
// should not be relied on while appended annotations still wait for EndUpdate.
bool TCustomEDFplusAnnotationList::SelectFirst(long double AOnset, TEDFPlusAnnotation*& AAnnotation) {
    const std::lock_guard lock(FAnnotationsListLock);
    SetLastError({});
    const auto it =
        std::partition_point(FAnnotationsList.begin(), FAnnotationsList.end(),
                             [AOnset](const auto& a) { return HeldTimeBefore(a->FOnset, AOnset); });
    if (it == FAnnotationsList.end())
        return false;
    AAnnotation = it->get();
    return true;
}

bool TCustomEDFplusAnnotationList::SelectLast(TEDFPlusAnnotation*& AAnnotation) {
    const std::lock_guard lock(FAnnotationsListLock);
    SetLastError({});
    if (FAnnotationsList.empty())
        return false;
    AAnnotation = FAnnotationsList.back().get();
    return true;
}

// Moves one place on from the given annotation, which must still exist as an object. At the end
// the result is false and the pointer stays on the last annotation.
bool TCustomEDFplusAnnotationList::SelectNext(TEDFPlusAnnotation*& AAnnotation) {
    const std::lock_guard lock(FAnnotationsListLock);
    SetLastError({});
    if (!AAnnotation) {
        SetLastError({TALError_EndOfList});
        return false;
    }
    const int32_t index = IndexOf(AAnnotation);
    // An annotation that is no longer in the list, such as an extracted one, has no successor, so
    // the walk starts again at the front.
    if (index < 0) {
        if (FAnnotationsList.empty())
            return false;
        AAnnotation = FAnnotationsList.front().get();
        return true;
    }
    if (static_cast<size_t>(index) + 1 >= FAnnotationsList.size())
        return false;
    AAnnotation = FAnnotationsList[static_cast<size_t>(index) + 1].get();
    return true;
}

bool TCustomEDFplusAnnotationList::SelectPrev(TEDFPlusAnnotation*& AAnnotation) {
    const std::lock_guard lock(FAnnotationsListLock);
    SetLastError({});
    if (!AAnnotation)
        return false;
    const int32_t index = IndexOf(AAnnotation);
    // Covers both the first annotation and one that is not in this list; each gives the
    // start-of-list error and leaves the pointer alone.
    if (index <= 0) {
        SetLastError({TALError_StartOfList});
        return false;
    }
    AAnnotation = FAnnotationsList[static_cast<size_t>(index) - 1].get();
    return true;
}

// --- removal, search -------------------------------------------------------------------------------------

int32_t TCustomEDFplusAnnotationList::IndexOf(const TEDFPlusAnnotation* AAnnotation) const {
    if (!AAnnotation)
        return -1;
    const std::lock_guard lock(FAnnotationsListLock);
    const size_t hint = AAnnotation->FListIndex;
    if (AAnnotation->FOwner == this && hint < FAnnotationsList.size() &&
        FAnnotationsList[hint].get() == AAnnotation)
        return static_cast<int32_t>(hint);
    for (size_t i = 0; i < FAnnotationsList.size(); ++i)
        if (FAnnotationsList[i].get() == AAnnotation)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t TCustomEDFplusAnnotationList::Count() const {
    const std::lock_guard lock(FAnnotationsListLock);
    return static_cast<int32_t>(FAnnotationsList.size());
}

TEDFPlusAnnotation* TCustomEDFplusAnnotationList::Item(int32_t AIndex) const {
    const std::lock_guard lock(FAnnotationsListLock);
    HP_ASSERT(AIndex >= 0 && static_cast<size_t>(AIndex) < FAnnotationsList.size(), kAssertIndexOutOfRange);
    return FAnnotationsList[static_cast<size_t>(AIndex)].get();
}

// Takes an annotation out and gives it to the caller. The caller holds the annotation lock and has
// checked the index.
std::unique_ptr<TEDFPlusAnnotation> TCustomEDFplusAnnotationList::TakeOut(size_t AIndex) {
    std::unique_ptr<TEDFPlusAnnotation> annotation = std::move(FAnnotationsList[AIndex]);
    FAnnotationsList.erase(FAnnotationsList.begin() + static_cast<std::ptrdiff_t>(AIndex));
    // Everything behind the gap moved down by one, so the stored positions from here on are
    // renewed.
    Reindex(AIndex);
    // The sorted part has lost an entry; a count left too high would treat the first appended
    // annotation as sorted.
    if (AIndex < FSortedCount)
        --FSortedCount;
    annotation->FListIndex = SIZE_MAX;
    // Cursors must not point at an annotation that is no longer in the list.
    if (FCurrent == annotation.get())
        FCurrent = nullptr;
    std::replace(FBookMarks.begin(), FBookMarks.end(), annotation.get(),
                 static_cast<TEDFPlusAnnotation*>(nullptr));
    return annotation;
}

void TCustomEDFplusAnnotationList::Delete(int32_t AIndex) {
    // Declared outside the locked block because its record number and end are still needed after
    // the lock is released. The object is destroyed when the method returns.
    std::unique_ptr<TEDFPlusAnnotation> annotation;
    {
        const std::lock_guard lock(FAnnotationsListLock);
        HP_ASSERT(AIndex >= 0 && static_cast<size_t>(AIndex) < FAnnotationsList.size(),
                  kAssertIndexOutOfRange);
        annotation = TakeOut(static_cast<size_t>(AIndex));
    }
    // Done between the two locked sections, since this takes the block lock, which must not be
    // requested under the annotation lock.
    MarkBlockModified(annotation->FDataRecNr);
    const std::lock_guard lock(FAnnotationsListLock);
    // The cached end loses its basis only if the removed annotation ended exactly there. With a
    // latest end of 90, removing one that ends at 40 keeps the cache.
    if (FLastAnnotationEnd) {
        const IHPDateTime end = annotation->EndDateTime();
        if (end && FLastAnnotationEnd->Compare(end, opEqual))
            FLastAnnotationEnd.reset();
    }
}

// Ownership passes to the caller; null means the annotation is not in this list.
std::unique_ptr<TEDFPlusAnnotation> TCustomEDFplusAnnotationList::Extract(TEDFPlusAnnotation* AAnnotation) {
    const std::lock_guard lock(FAnnotationsListLock);
    const int32_t index = IndexOf(AAnnotation);
    if (index < 0)
        return nullptr;
    return TakeOut(static_cast<size_t>(index));
}

// Destroys the annotation if it is in the list, so the pointer must not be used afterwards. The
// result is its former index, or -1.
int32_t TCustomEDFplusAnnotationList::Remove(TEDFPlusAnnotation* AAnnotation) {
    const int32_t index = IndexOf(AAnnotation);
    if (index >= 0)
        Delete(index);
    return index;
}

int32_t TCustomEDFplusAnnotationList::Find(long double AOnset, long double ADuration,
                                           const std::string& AAnnotation, int32_t AAnnotationSignalNr) {
    const std::lock_guard lock(FAnnotationsListLock);
    for (size_t i = 0; i < FAnnotationsList.size(); ++i) {
        const TEDFPlusAnnotation& a = *FAnnotationsList[i];
        // The list is sorted by onset, so the first later onset ends the search.
        const int onset = CompareRecordedTimes(a.FOnset, AOnset);
        if (onset > 0)
            break;
        if (onset == 0 && SameRecordedTime(a.FDuration, ADuration) &&
            a.FAnnotationSignalNr == AAnnotationSignalNr && SameText(a.FAnnotation, AAnnotation))
            return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t TCustomEDFplusAnnotationList::Find(const TEDFPlusAnnotation& AAnnotation) {
    return Find(AAnnotation.FOnset, AAnnotation.FDuration, AAnnotation.FAnnotation,
                AAnnotation.FAnnotationSignalNr);
}

// Keeps the first of equal annotations in list order. Equal means the same text, and onset and
// duration within the tolerance; the signal must match as well unless AIgnoreSignalNr is set.
void TCustomEDFplusAnnotationList::RemoveDuplicates(bool AIgnoreSignalNr) {
    const TUpdateGuard update(*this);
    // Duplicates are marked first and taken out in one pass: erasing them one by one cost a move of the
    // rest of the list each, which a night with many repeated annotations could not afford.
    std::vector<std::unique_ptr<TEDFPlusAnnotation>> removed;
    {
        const std::lock_guard lock(FAnnotationsListLock);
        const size_t count = FAnnotationsList.size();
        std::vector<bool> duplicate(count, false);
        for (size_t i = 0; i < count; ++i) {
            if (duplicate[i])
                continue;
            const TEDFPlusAnnotation& first = *FAnnotationsList[i];
            // Duplicates share an onset and therefore lie close together, so the comparison stops
            // at the first different onset. For A, A, B at 10 and A at 20 just the second entry is
            // marked.
            for (size_t k = i + 1; k < count && SameRecordedTime(FAnnotationsList[k]->FOnset, first.FOnset);
                 ++k) {
                const TEDFPlusAnnotation& other = *FAnnotationsList[k];
                if (!duplicate[k] && SameRecordedTime(other.FDuration, first.FDuration) &&
                    other.FAnnotation == first.FAnnotation &&
                    (AIgnoreSignalNr || other.FAnnotationSignalNr == first.FAnnotationSignalNr))
                    duplicate[k] = true;
            }
        }
        // Closes the gaps in place. sortedKept counts the survivors of the sorted part, which
        // remain in order, so FSortedCount stays right for the next sort.
        size_t kept = 0, sortedKept = 0;
        for (size_t i = 0; i < count; ++i) {
            if (!duplicate[i]) {
                if (i < FSortedCount)
                    ++sortedKept;
                // Before the first duplicate, source and target are the same entry; moving a
                // unique_ptr onto itself this way keeps its object.
                FAnnotationsList[kept++] = std::move(FAnnotationsList[i]);
                continue;
            }
            TEDFPlusAnnotation* annotation = FAnnotationsList[i].get();
            annotation->FListIndex = SIZE_MAX;
            if (FCurrent == annotation)
                FCurrent = nullptr;
            std::replace(FBookMarks.begin(), FBookMarks.end(), annotation,
                         static_cast<TEDFPlusAnnotation*>(nullptr));
            // The objects are kept until the end of the method, because their record numbers are
            // needed once the annotation lock is released.
            removed.push_back(std::move(FAnnotationsList[i]));
        }
        if (removed.empty())
            return;
        FAnnotationsList.resize(kept);
        FSortedCount = sortedKept;
        Reindex(0);
        FLastAnnotationEnd.reset();
    }
    // Blocks after the annotation lock: the lock order is block, then annotation.
    for (const auto& annotation : removed)
        MarkBlockModified(annotation->FDataRecNr);
}

// Gives each annotation the record that its onset falls to. The walk uses the list's own cursor,
// hence the bookmark. It stops at the first onset without a block; annotations before it keep
// their new numbers.
bool TCustomEDFplusAnnotationList::RedistributeAnnotations() {
    const TBookMarkGuard bookmark(*this);
    TTalErrorSet errors;
    for (bool more = SelectFirst(); more; more = SelectNext()) {
        const int32_t block = GetBlockByOnset(FCurrent->FOnset);
        if (block < 0) {
            errors.Include(TALError_BlockNotFound);
            break;
        }
        FCurrent->SetDataRecNr(block);
    }
    // The errors are gathered in a local set because the selection methods clear the list's last
    // error at each step.
    SetLastError(errors);
    return errors.Empty();
}

// --- start and end ---------------------------------------------------------------------------------------

IHPDateTime TCustomEDFplusAnnotationList::FirstAnnotationStart() {
    HP_ASSERT(FFileStartDateTime != nullptr, kInvalidFileStart);
    TEDFPlusAnnotation* first = nullptr;
    if (!SelectFirst(first) || !first)
        return CopyHPDateTime(FFileStartDateTime);
    return first->StartDateTime();
}

// Returns the cached end or finds it by walking the whole list. The last annotation need not end
// last: onset 10 with duration 100 ends at 110, after onset 50 with duration 5. Callers get
// copies, so they cannot change the cache.
IHPDateTime TCustomEDFplusAnnotationList::LastAnnotationEnd() {
    HP_ASSERT(FFileStartDateTime != nullptr, kInvalidFileStart);
    {
        const std::lock_guard lock(FAnnotationsListLock);
        if (FLastAnnotationEnd)
            return CopyHPDateTime(FLastAnnotationEnd);
    }
    // The lock was released before this walk, so a selection that has to load blocks can take the
    // block lock first.
    const TBookMarkGuard bookmark(*this);
    bool any = false;
    long double latest = 0;
    for (bool more = SelectFirst(); more; more = SelectNext()) {
        const long double end = FCurrent->TemporalEnd();
        if (!any || HeldTimeBefore(latest, end))
            latest = end;
        any = true;
    }
    const std::lock_guard lock(FAnnotationsListLock);
    FLastAnnotationEnd =
        any ? CopyHPDateTime(FFileStartDateTime, latest) : CopyHPDateTime(FFileStartDateTime);
    return CopyHPDateTime(FLastAnnotationEnd);
}

// Seconds from the file start; 0 if there are no annotations.
long double TCustomEDFplusAnnotationList::TFirstStart() {
    return FirstAnnotationStart()->SecDifference(FFileStartDateTime);
}

long double TCustomEDFplusAnnotationList::TLastEnd() {
    return LastAnnotationEnd()->SecDifference(FFileStartDateTime);
}

// Setting an equal start is accepted at any time. After Clear the list holds no blocks, so a
// different start is possible again.
void TCustomEDFplusAnnotationList::SetFileStartDateTime(const IHPDateTime& AValue) {
    HP_ASSERT(AValue != nullptr, kAssertInvalidParameters);
    if (FFileStartDateTime && FFileStartDateTime->Compare(AValue, opEqual))
        return;
    if (FFileStartDateTime) {
        const std::lock_guard lock(FGetBlockAccess);
        // Moving a start under loaded blocks would shift every onset; the files never need it. A list
        // without a start yet simply takes the first one.
        if (std::any_of(FBlocksList.begin(), FBlocksList.end(),
                        [](const auto& block) { return block != nullptr; }))
            throw EEDFplusTAL("The file start of an annotation list that holds data records cannot change");
    }
    FFileStartDateTime = CopyHPDateTime(AValue);
    const std::lock_guard lock(FAnnotationsListLock);
    // The cached end is an absolute time reckoned from the old start.
    FLastAnnotationEnd.reset();
}

// The two locks are taken one after the other, not nested, so the lock order does not matter here.
bool TCustomEDFplusAnnotationList::Modified() const {
    {
        const std::lock_guard lock(FAnnotationsListLock);
        if (std::any_of(FAnnotationsList.begin(), FAnnotationsList.end(),
                        [](const auto& a) { return a->FModified; }))
            return true;
    }
    const std::lock_guard lock(FGetBlockAccess);
    return std::any_of(FBlocksList.begin(), FBlocksList.end(),
                       [](const auto& block) { return block && block->FModified; });
}

// --- record bytes ----------------------------------------------------------------------------------------

int32_t TCustomEDFplusAnnotationList::MinimalBufferSize(int32_t AAnnotationSignalNr) {
    const std::lock_guard lock(FGetBlockAccess);
    int32_t largest = 0;
    for (const auto& block : FBlocksList) {
        if (!block)
            continue;
        const int32_t size = block->MinimalBufferSize(AAnnotationSignalNr);
        if (!block->LastError().Empty()) {
            SetLastError(block->LastError());
            return -1;
        }
        largest = std::max(largest, size);
    }
    return largest;
}

// Creates the block if necessary and adds the annotations found in the bytes. True means that the
// block was processed, not that every TAL was sound; damage shows in LastError.
bool TCustomEDFplusAnnotationList::ReadFromBuffer(int32_t ABlockNr, const uint8_t* ABuffer,
                                                  size_t ABufferSize, int32_t AAnnotationSignalNr) {
    HP_ASSERT(ABlockNr >= 0, kInvalidBlockIndex);
    const std::lock_guard lock(FGetBlockAccess);
    // The onset is unknown until the time-keeping TAL of signal 0 has been parsed, so the new
    // block starts with NaN.
    if (!BlockInMemory(ABlockNr))
        AddBlock(ABlockNr, std::nanl(""));
    TEDFPlusAnnotationDataBlock* block = BaseBlock(ABlockNr);
    if (!block)
        return false;
    {
        // Sorting waits until the whole record is read, so the list is sorted once per record
        // instead of once per annotation.
        const TUpdateGuard update(*this);
        block->ReadFromBuffer(ABuffer, ABufferSize, AAnnotationSignalNr);
    }
    // Set after parsing, since each annotation added clears or replaces the list's last error.
    SetLastError(block->LastError());
    return true;
}

bool TCustomEDFplusAnnotationList::WriteToBuffer(int32_t ABlockNr, uint8_t* ABuffer, size_t ABufferSize,
                                                 int32_t AAnnotationSignalNr) {
    TEDFPlusAnnotationDataBlock* block = GetBlock(ABlockNr);
    if (!block)
        return false;
    const bool written = block->WriteToBuffer(ABuffer, ABufferSize, AAnnotationSignalNr);
    SetLastError(block->LastError());
    return written;
}

// --- TEDFplusAnnotationList ------------------------------------------------------------------------------

int32_t TEDFplusAnnotationList::GetBlockCount() {
    int32_t count = SlotCount();
    if (FOnTALGetData) {
        bool readOk = false;
        count = std::max(count, FOnTALGetData(*this, -1, readOk));
    }
    return count;
}

// Fetches a block through the handler, whose readOk becomes the result. A block in memory is
// enough unless the busy flag is set; callers set it when the bytes must be read even though the
// block exists.
bool TEDFplusAnnotationList::RequestBlock(int32_t ABlockNr) {
    HP_ASSERT(ABlockNr >= 0 && ABlockNr < GetBlockCount(), kInvalidBlockIndex);
    SetLastError({});
    if (!FGetBlockBusy && BlockInMemory(ABlockNr))
        return true;
    if (!FOnTALGetData)
        return false;
    bool readOk = false;
    FOnTALGetData(*this, ABlockNr, readOk);
    return readOk;
}

// Looks in memory first and asks the handler only for a missing block within the count. The second
// lookup returns null if the handler did not supply the block.
TEDFPlusAnnotationDataBlock* TEDFplusAnnotationList::GetBlock(int32_t ABlockNr) {
    const std::lock_guard lock(BlockLock());
    TEDFPlusAnnotationDataBlock* block = TCustomEDFplusAnnotationList::GetBlock(ABlockNr);
    if (block || ABlockNr >= GetBlockCount())
        return block;
    {
        const TBusyGuard busy(FGetBlockBusy);
        RequestBlock(ABlockNr);
    }
    return TCustomEDFplusAnnotationList::GetBlock(ABlockNr);
}

// Makes sure that the bytes of a record were read, not just that its block exists. Numbers outside
// the record count are ignored. The watermark is the number of leading records that are all read.
void TEDFplusAnnotationList::EnsureBlockRead(int32_t ABlockNr) {
    // Walking a list whose records are all read (the usual case once a file is open) takes no lock.
    std::atomic<int32_t>& watermark = BlocksReadWatermark();
    if (ABlockNr < watermark.load(std::memory_order_acquire))
        return;
    const std::lock_guard lock(BlockLock());
    const int32_t count = GetBlockCount();
    if (ABlockNr < 0 || ABlockNr >= count)
        return;
    const TEDFPlusAnnotationDataBlock* block = BaseBlock(ABlockNr);
    if (!block || !block->DataReadFromBuffer()) {
        const TBusyGuard busy(FGetBlockBusy);
        RequestBlock(ABlockNr);
    }
    int32_t read = watermark.load(std::memory_order_relaxed);
    // Advances over all records read without a gap. With 0, 1, 2 and 4 read the watermark is 3;
    // once 3 is read it moves to 5.
    for (const TEDFPlusAnnotationDataBlock* next = read < count ? BaseBlock(read) : nullptr;
         next != nullptr && next->DataReadFromBuffer(); next = ++read < count ? BaseBlock(read) : nullptr) {
    }
    // Pairs with the acquire above: a thread that sees the new value without taking the lock also
    // sees the block data written before it.
    watermark.store(read, std::memory_order_release);
}

bool TEDFplusAnnotationList::BlocksContinuous() {
    return TCustomEDFplusAnnotationList::BlocksContinuous();
}

// Stricter than the base class, as a record must not start before the previous one ends. With a
// duration of 30, onsets 0, 30, 90 pass and 0, 20 fail. Blocks not in memory are requested on the
// way, and those still missing are skipped.
bool TEDFplusAnnotationList::BlocksInOrder() {
    const int32_t count = GetBlockCount();
    const TEDFPlusAnnotationDataBlock* previous = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const TEDFPlusAnnotationDataBlock* block = GetBlock(i);
        if (!block)
            continue;
        if (previous) {
            // At or after the previous record's end, within five times the tolerance.
            if (!RecordedTimeAtOrBefore(previous->DataRecOnset() + BlockDuration(), block->DataRecOnset(), 5))
                return false;
        }
        previous = block;
    }
    return true;
}

// Drops the annotations and requests each present block again. Clearing comes first, because
// reading a record adds its annotations and would double them.
void TEDFplusAnnotationList::CancelChanges() {
    const std::lock_guard lock(BlockLock());
    BlocksReadWatermark() = 0;
    ClearAnnotations();
    const int32_t slots = SlotCount();
    for (int32_t i = 0; i < slots; ++i) {
        if (!BaseBlock(i))
            continue;
        // The blocks themselves stay in memory, so without the busy flag RequestBlock would return
        // at once and read nothing.
        const TBusyGuard busy(FGetBlockBusy);
        RequestBlock(i);
    }
}

// Finds the record for an onset, loading blocks as it goes. An onset in a gap belongs to the
// record before it, one before the first record to the first, and one past the end to the last.
// With duration 30 and records at 0, 30, 90: 45 and 70 give 1, 200 gives 2 and -5 gives 0.
int32_t TEDFplusAnnotationList::GetBlockByOnset(long double AOnset) {
    const std::lock_guard lock(BlockLock());
    const int32_t count = GetBlockCount();
    int32_t previous = -1;
    for (int32_t i = 0; i < count; ++i) {
        const TEDFPlusAnnotationDataBlock* block = GetBlock(i);
        if (!block)
            continue;
        if (block->Contains(AOnset))
            return i;
        if (HeldTimeBefore(AOnset, block->DataRecOnset()))
            return previous >= 0 ? previous : i;
        previous = i;
        if (i == count - 1 && HeldTimeAtOrBefore(block->DataRecOnset(), AOnset))
            return i;
    }
    return -1;
}

// Only a positive answer is cached, since missing blocks may still arrive. Clear resets the cache.
bool TEDFplusAnnotationList::AllBlocksAvailable() {
    bool& cached = AllBlocksAvailableCache();
    if (cached)
        return true;
    const int32_t count = GetBlockCount();
    for (int32_t i = 0; i < count; ++i)
        if (!BlockInMemory(i))
            return false;
    cached = true;
    return true;
}

// The first record must be present before the base class looks, or an annotation of a later record
// would pass for the first.
bool TEDFplusAnnotationList::SelectFirst(TEDFPlusAnnotation*& AAnnotation) {
    if (GetBlockCount() > 0 && !BlockInMemory(0))
        GetBlock(0);
    return TCustomEDFplusAnnotationList::SelectFirst(AAnnotation);
}

bool TEDFplusAnnotationList::SelectFirst(long double AOnset, TEDFPlusAnnotation*& AAnnotation) {
    // Called for its side effect: the search loads the blocks up to the one that fits the onset,
    // so their annotations are in the list for the lookup below.
    GetBlockByOnset(AOnset);
    return TCustomEDFplusAnnotationList::SelectFirst(AOnset, AAnnotation);
}

bool TEDFplusAnnotationList::SelectLast(TEDFPlusAnnotation*& AAnnotation) {
    const int32_t last = GetBlockCount() - 1;
    if (last >= 0 && !BlockInMemory(last))
        GetBlock(last);
    return TCustomEDFplusAnnotationList::SelectLast(AAnnotation);
}

// Finds the next annotation in a list that may still be filling up. A candidate counts only once
// the records up to its own have been read. From record 2 with a candidate in record 6, records 4
// to 6 are read after 3, and the step is repeated from the same starting point, as record 4 may
// hold a nearer one.
bool TEDFplusAnnotationList::SelectNext(TEDFPlusAnnotation*& AAnnotation) {
    if (!AAnnotation)
        return TCustomEDFplusAnnotationList::SelectNext(AAnnotation);
    // Blocks are loaded before the annotation lock is taken (the lock order is block, then annotation).
    // Every record between this annotation's and the next one's is read first, since its annotations
    // may come before the next one.
    int32_t loaded = AAnnotation->DataRecNr();
    EnsureBlockRead(loaded + 1);
    ++loaded;
    while (true) {
        // A copy, so that AAnnotation remains the starting point until a candidate is accepted.
        TEDFPlusAnnotation* next = AAnnotation;
        if (!TCustomEDFplusAnnotationList::SelectNext(next))
            return false;
        // Limited to the last record: a higher number could not be read, and the loop would wait
        // for it in vain.
        const int32_t upTo = std::min(next->DataRecNr(), GetBlockCount() - 1);
        if (upTo <= loaded) {
            AAnnotation = next;
            return true;
        }
        while (loaded < upTo)
            EnsureBlockRead(++loaded);
    }
}

// Loads the preceding record first, since its annotations may belong directly before this one.
bool TEDFplusAnnotationList::SelectPrev(TEDFPlusAnnotation*& AAnnotation) {
    if (AAnnotation && AAnnotation->DataRecNr() > 0)
        GetBlock(AAnnotation->DataRecNr() - 1);
    return TCustomEDFplusAnnotationList::SelectPrev(AAnnotation);
}

// --- TEDFplusAnnotationListIterator ----------------------------------------------------------------------

namespace {

// NaN is unequal to itself, so without the first test setting a NaN bound again would count as a
// change and drop the selection.
bool SameBound(long double A, long double B) {
    return (std::isnan(A) && std::isnan(B)) || SameTime(A, B);
}

} // namespace

// This and the other setters drop the selection on a real change, since the selected annotation
// may no longer fit. SelectNext then returns false until SelectFirst has been called again.
void TEDFplusAnnotationListIterator::SetEDFplusTAL(TEDFplusAnnotationList* AValue) {
    if (FEDFplusTAL == AValue)
        return;
    FEDFplusTAL = AValue;
    FSelected = nullptr;
}

void TEDFplusAnnotationListIterator::SetRegExprFilterStr(const std::string& AValue) {
    if (FFilterText == AValue)
        return;
    FFilterText = AValue;
    FRegExpr.SetRegEx(AValue);
    FSelected = nullptr;
}

void TEDFplusAnnotationListIterator::SetIgnoreLetterCase(bool AValue) {
    if (FRegExpr.IgnoreCase() == AValue)
        return;
    FRegExpr.SetIgnoreCase(AValue);
    FSelected = nullptr;
}

void TEDFplusAnnotationListIterator::SetSignalIndex(int32_t AValue) {
    if (FSignalIndex == AValue)
        return;
    FSignalIndex = AValue;
    FSelected = nullptr;
}

void TEDFplusAnnotationListIterator::SetTstart(long double AValue) {
    if (SameBound(FTstart, AValue))
        return;
    FTstart = AValue;
    FSelected = nullptr;
}

void TEDFplusAnnotationListIterator::SetTend(long double AValue) {
    if (SameBound(FTend, AValue))
        return;
    FTend = AValue;
    FSelected = nullptr;
}

// Copies the fields directly because the setters would clear the selection. Both iterators then
// stand on the same annotation but move independently.
void TEDFplusAnnotationListIterator::Assign(const TEDFplusAnnotationListIterator& ASource) {
    FEDFplusTAL = ASource.FEDFplusTAL;
    FFilterText = ASource.FFilterText;
    FRegExpr.SetRegEx(ASource.FFilterText);
    FRegExpr.SetIgnoreCase(ASource.IgnoreLetterCase());
    FMatchRegExpr = ASource.FMatchRegExpr;
    FRemoveSignalIdentifier = ASource.FRemoveSignalIdentifier;
    FTstart = ASource.FTstart;
    FTend = ASource.FTend;
    FSelected = ASource.FSelected;
    FSignalIndex = ASource.FSignalIndex;
}

// Starts at the head of the list; Walk tests that annotation too before it moves on. SelectNext
// takes one step first, so that the present match is not found again.
bool TEDFplusAnnotationListIterator::SelectFirst() {
    HP_ASSERT(FEDFplusTAL != nullptr, kAssertObjectNotInitialized);
    if (!FEDFplusTAL->SelectFirst(FSelected)) {
        FSelected = nullptr;
        return false;
    }
    return Walk();
}

bool TEDFplusAnnotationListIterator::SelectNext() {
    HP_ASSERT(FEDFplusTAL != nullptr, kAssertObjectNotInitialized);
    if (!FEDFplusTAL->SelectNext(FSelected)) {
        FSelected = nullptr;
        return false;
    }
    return Walk();
}

// Goes forward from FSelected, which must not be null, to the first annotation that passes the
// period, signal and text filters, and leaves it selected. If there is none, the selection becomes
// null.
bool TEDFplusAnnotationListIterator::Walk() {
    TEDFplusAnnotationList& list = *FEDFplusTAL;
    TEDFPlusAnnotation* current = FSelected;
    // The period's bounds follow the time grid, as every analysis does.
    auto beforePeriod = [this](const TEDFPlusAnnotation& a) {
        // Both ends must lie before the period. With a start of 100, onset 90 with duration 20
        // reaches into the period and stays, while onset 90 with duration 5 is skipped.
        return TimeBefore(a.Onset(), FTstart) && TimeBefore(a.TemporalEnd(), FTstart);
    };
    // A NaN end lets nothing through.
    auto afterPeriod = [this](const TEDFPlusAnnotation& a) { return !TimeAtOrBefore(a.Onset(), FTend); };

    if (TimeBefore(current->Onset(), FTstart))
        while (beforePeriod(*current) && list.SelectNext(current)) {
        }

    bool found = false;
    // Onsets only grow along the list, so the first one past the end finishes the walk. An onset
    // exactly at the end still belongs to the period.
    while (!afterPeriod(*current)) {
        const bool skip =
            beforePeriod(*current) || (FSignalIndex != -1 && current->AnnotationSignalNr() != FSignalIndex);
        if (!skip) {
            // An empty expression accepts every text, whatever FMatchRegExpr says.
            if (FRegExpr.RegEx().empty()) {
                found = true;
            } else {
                const std::string& text = current->Annotation();
                // Cuts the text at the first "@@", so "Apnea@@EEG" is matched as "Apnea". Without
                // that mark the whole text is used.
                const std::string_view matched = FRemoveSignalIdentifier
                                                     ? std::string_view(text).substr(0, text.find("@@"))
                                                     : std::string_view(text);
                // With FMatchRegExpr false the filter is reversed and selects the texts that do
                // not match.
                found = FRegExpr.Match(matched) == FMatchRegExpr;
            }
            if (found)
                break;
        }
        if (!list.SelectNext(current))
            break;
    }
    FSelected = found ? current : nullptr;
    return found;
}

} // namespace hypnova
