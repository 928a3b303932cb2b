// A combination of annotation signals: the annotations of its sources in the period, filtered by text.
#include "signal/SignalCombination.h"

#include <algorithm>
#include <cmath>

#include "common/StrUtils.h"
#include "edf/EDFFile.h"
#include "edf/EDFplus.h"
#include "edf/TimeGrid.h"
#include "signal/CombinationSupport.h"

namespace hypnova {

using namespace combination;

// Collects the annotations of the source signals that overlap the read window and pass the text
// filter. InitializeReadSignalData sets the window and empties the buffer; a single ReadSignalData
// call then walks the annotation list of each source's file, sorts what it kept and closes the
// pass, so a further call returns false until the next initialization. The index methods work on
// the buffer this leaves. The buffer holds pointers taken from the files' lists, not annotations
// of its own.
TEDFAnnotationCombiSignal::TEDFAnnotationCombiSignal() : TCustomEDFCombiSignal(stAnnotation) {}

TEDFCombiAnnotationSignalSource* TEDFAnnotationCombiSignal::AnnotationSourceSignal(int32_t AIndex) const {
    return static_cast<TEDFCombiAnnotationSignalSource*>(SourceSignal(AIndex));
}

TEDFPlusAnnotation* TEDFAnnotationCombiSignal::Annotation(int32_t AIndex) const {
    return AIndex >= 0 && AIndex < AnnotationCount() ? FOutBuffer[static_cast<size_t>(AIndex)] : nullptr;
}

// Compares addresses, not contents: an equal annotation held in another object gives -1.
int32_t TEDFAnnotationCombiSignal::IndexOf(const TEDFPlusAnnotation* AAnnotation) const {
    const auto found = std::find(FOutBuffer.begin(), FOutBuffer.end(), AAnnotation);
    return found == FOutBuffer.end() ? -1 : static_cast<int32_t>(found - FOutBuffer.begin());
}

// Takes the pointer out of the result only; the annotation stays in its file. An index out of
// range is ignored, and later entries move down by one.
void TEDFAnnotationCombiSignal::DeleteAnnotation(int32_t AIndex) {
    if (AIndex < 0 || AIndex >= AnnotationCount())
        return;
    FOutBuffer.erase(FOutBuffer.begin() + AIndex);
    SetNrDataRead(AnnotationCount());
}

void TEDFAnnotationCombiSignal::AddSourceSignal(int32_t AFileIdx, int32_t ASignalIdx,
                                                edfcombiOperator AOperator) {
    TCustomBaseEDFFile* file = EDFFilesList()->Files(AFileIdx);
    // The cast also yields null for a null file, so a missing file raises this same exception.
    if (!dynamic_cast<TCustomEDFPlusFile*>(file))
        throw TEDFSignalCombiException("SourceFile is not an EDF+ file");
    if (ASignalIdx < 0 || ASignalIdx >= file->SignalCount())
        throw TEDFSignalCombiException(kSignalOutOfRange);
    if (!IsAnnotationSignal(file, ASignalIdx))
        throw TEDFSignalCombiException("Source signal is not an annotation signal");
    // A negative multiplicity in the combination string arrives here as opSubtract and is refused,
    // as annotations can only be gathered, not subtracted.
    if (AOperator != opAdd)
        throw TEDFSignalCombiException("Invalid operator");
    Sources().push_back(std::make_unique<TEDFCombiAnnotationSignalSource>(file, AOperator, ASignalIdx));
}

// A disabled signal gets no window and counts as fully read, so ReadSignalData returns false for
// it. An enabled one raises the next-block flag, which the signal array expects its caller to
// lower before reading on.
void TEDFAnnotationCombiSignal::InitializeReadSignalData(const IHPDateTime& ATstart,
                                                         const IHPDateTime& ATend) {
    if (Enabled())
        SetReadWindow(ATstart, ATend);
    else
        ClearReadWindow();
    FOutBuffer.clear();
    SetNrDataRead(0);
    SetNrDataToRead(0);
    SetProceededToNextBlockOfData(Enabled());
    FInternalAllDataRead = !Enabled();
}

bool TEDFAnnotationCombiSignal::ReadSignalData(const std::vector<int32_t>& AArgs) {
    if (!AArgs.empty())
        throw TEDFSignalCombiException("Invalid argument");
    if (FInternalAllDataRead || !ReadStartDateTime() || !ReadEndDateTime())
        return false;
    // Set on each read, so a filter string changed since the last read takes effect here.
    FFilter.SetRegEx(FilterStr());
    const IHPDateTime listEnd = EDFFilesList() ? EDFFilesList()->FilesEnd() : nullptr;
    // True when the window reaches the end of the files list; an annotation starting exactly on
    // that end has no later window to appear in.
    const bool windowAtListEnd = listEnd && !Earlier(ReadEndDateTime(), listEnd);
    for (int32_t i = 0; i < Count(); ++i) {
        TEDFCombiAnnotationSignalSource& source = *AnnotationSourceSignal(i);
        auto* plus = dynamic_cast<TCustomEDFPlusFile*>(source.EDFFile());
        const IHPDateTime fileStart = plus->FileInfo().HPStartDateTime();
        // Onsets count from the header's start, before the first record's onset.
        const long double firstOnset = std::isnan(plus->FileInfo().FirstDataBlockOnset())
                                           ? 0.0L
                                           : plus->FileInfo().FirstDataBlockOnset();
        // Puts the window on the file's own onset scale. A window starting 10 s after the header's
        // start, in a file whose first onset is 0.25, gives a = 10.25.
        const long double a = ReadStartDateTime()->SecDifference(fileStart) + firstOnset,
                          b = ReadEndDateTime()->SecDifference(fileStart) + firstOnset;
        TEDFplusAnnotationList& list = plus->TAL();
        TEDFPlusAnnotation* annotation = nullptr;
        for (bool more = list.SelectFirst(annotation); more && annotation;
             more = list.SelectNext(annotation)) {
            const long double onset = annotation->Onset(), end = onset + annotation->Duration();
            // Stopping here relies on the list running in onset order. An onset equal to b must
            // get past this test for startsAtListEnd to see it.
            if (RecordedTimeBefore(b, onset))
                break;
            // The file keeps the annotations of all its annotation signals in one list, so those
            // of the other signals are skipped.
            if (annotation->AnnotationSignalNr() != source.TALSignalNr())
                continue;
            // The window includes a and excludes b. With a = 10 and b = 40, an onset of 10 is in
            // and one of 40 is out, unless the window reaches the list's end. An onset of 5 with
            // duration 5 ends on a and is out; with duration 8 it ends inside, and with duration
            // 60 it spans the window.
            const bool startsInside = RecordedTimeAtOrBefore(a, onset) && RecordedTimeBefore(onset, b);
            const bool startsAtListEnd = windowAtListEnd && SameRecordedTime(onset, b);
            const bool startsBefore = RecordedTimeBefore(onset, a);
            const bool endsInside =
                startsBefore && RecordedTimeBefore(a, end) && RecordedTimeAtOrBefore(end, b);
            const bool spans = startsBefore && RecordedTimeAtOrBefore(b, end);
            if (!(startsInside || startsAtListEnd || endsInside || spans))
                continue;
            // An empty filter string lets every annotation through. Otherwise the linked signal
            // label is cut from the text before matching, unless the filter asks to include it.
            if (!FilterStr().empty()) {
                const std::string& text = annotation->Annotation();
                if (!FFilter.Match(FFilter.IncludeLinkedSignalLabel() ? text : StripLinkedSignalLabel(text)))
                    continue;
            }
            FOutBuffer.push_back(annotation);
        }
    }
    // The buffer is filled source by source, so the sources are merged by onset here. For equal
    // onsets the file order decides; a negative order becomes INT32_MAX to sort last instead of
    // first, and remaining ties keep source order.
    std::stable_sort(FOutBuffer.begin(), FOutBuffer.end(),
                     [](const TEDFPlusAnnotation* A, const TEDFPlusAnnotation* B) {
                         if (!SameHeldTime(A->Onset(), B->Onset()))
                             return HeldTimeBefore(A->Onset(), B->Onset());
                         const int32_t orderA = A->FileOrder() < 0 ? INT32_MAX : A->FileOrder(),
                                       orderB = B->FileOrder() < 0 ? INT32_MAX : B->FileOrder();
                         return orderA < orderB;
                     });
    SetNrDataRead(AnnotationCount());
    SetNrDataToRead(AnnotationCount());
    FInternalAllDataRead = true;
    return !FOutBuffer.empty();
}

} // namespace hypnova
