// A combination of signals: its string, its sources, its period and the filters on its values.
#include "signal/SignalCombination.h"

#include <algorithm>

#include "common/Format.h"
#include "common/StrUtils.h"
#include "edf/EDFFile.h"
#include "edf/EDFplus.h"
#include "signal/CombinationSupport.h"

namespace hypnova {

using namespace combination;

// Turns a combination string into a list of source signals and keeps what follows from it: label,
// transducer, common period, read window and filters. The files list has to be set first, then the
// combination; each new combination rebuilds the sources through AddSourceSignal, which the kind
// of signal supplies. Changing the files list discards the combination and its sources, since
// those refer to files of the old list. The filter methods pass a call on to each filter in turn.
TCustomEDFCombiSignal::TCustomEDFCombiSignal(TEDFSignalType AType) : FSignalType(AType) {}

TCustomEDFCombiSignal::~TCustomEDFCombiSignal() = default;

// Setting the same string again does nothing, so the sources are not rebuilt. A string that fails
// to parse is still stored, but leaves the combination without sources.
void TCustomEDFCombiSignal::SetCombinationStr(const std::string& AValue) {
    HP_ASSERT(FEDFFilesList, "Set EDFFilesList before setting combination");
    if (AValue == FCombinationStr)
        return;
    FCombinationStr = AValue;
    UpdateSourceSignals();
}

void TCustomEDFCombiSignal::SetFilterStr(const std::string& AValue) {
    if (AValue == FFilterStr)
        return;
    FFilterStr = AValue;
    UpdateFilters();
}

void TCustomEDFCombiSignal::SetEDFFilesList(TCustomEDFFilesList* AValue) {
    if (AValue == FEDFFilesList)
        return;
    FEDFFilesList = AValue;
    FCombinationStr.clear();
    FSourceSignalsList.clear();
    FSrcSignalArray.clear();
    FScreenLabel.clear();
    FFilters.clear();
}

TCustomEDFCombinationSignalSource* TCustomEDFCombiSignal::SourceSignal(int32_t AIndex) const {
    return AIndex >= 0 && AIndex < Count() ? FSourceSignalsList[static_cast<size_t>(AIndex)].get() : nullptr;
}

TCustomFilter* TCustomEDFCombiSignal::Filter(int32_t AIndex) const {
    return AIndex >= 0 && AIndex < FilterCount() ? FFilters[static_cast<size_t>(AIndex)].get() : nullptr;
}

// Only the first source is asked; a combination without sources counts as continuous.
bool TCustomEDFCombiSignal::DataIsContinuous() const {
    return FSourceSignalsList.empty() || FSourceSignalsList.front()->DataIsContinuous();
}

// Takes the latest start, as FilesEnd takes the earliest end, so the two bound the period that all
// sources share. Files running 22:00 to 06:00 and 22:05 to 05:50 give 22:05 to 05:50.
IHPDateTime TCustomEDFCombiSignal::FilesStart() const {
    IHPDateTime start;
    for (const auto& source : FSourceSignalsList) {
        const IHPDateTime stamp = source->EDFFile()->FileInfo().HPStartDateTime();
        HP_ASSERT(stamp, kDateTimeNotAssigned);
        if (!start || Earlier(start, stamp))
            start = stamp;
    }
    return CopyHPDateTime(start);
}

IHPDateTime TCustomEDFCombiSignal::FilesEnd() const {
    IHPDateTime end;
    for (const auto& source : FSourceSignalsList) {
        const TCustomEDFFileInfo& info = source->EDFFile()->FileInfo();
        const auto* plus = dynamic_cast<const TEDFPlusFileInfo*>(&info);
        // An EDF+ file gives the end of its samples here, other files their general end time. A
        // file without an end is passed over, whereas FilesStart asserts that each file has a
        // start.
        const IHPDateTime stamp = plus ? plus->HPEndDateTimeSamples() : info.HPEndDateTime();
        if (stamp && (!end || Earlier(stamp, end)))
            end = stamp;
    }
    return CopyHPDateTime(end);
}

std::string TCustomEDFCombiSignal::EDFFilterStr() const {
    std::string text;
    for (const auto& filter : FFilters)
        text += filter->EDFFilterStr() + " ";
    // Each filter adds a trailing space as separator; the trim removes the last one.
    return Trim(text);
}

// An empty window is a state of its own: the annotation signal reads nothing while either end is
// null.
void TCustomEDFCombiSignal::ClearReadWindow() {
    FReadStartDateTime = nullptr;
    FReadEndDateTime = nullptr;
}

void TCustomEDFCombiSignal::SetReadWindow(const IHPDateTime& AStart, const IHPDateTime& AEnd) {
    FReadStartDateTime = CopyHPDateTime(AStart);
    FReadEndDateTime = CopyHPDateTime(AEnd);
}

void TCustomEDFCombiSignal::InitializeReadSignalData(TDateTime ATstart, TDateTime ATend) {
    InitializeReadSignalData(NewHPDateTime(ATstart), NewHPDateTime(ATend));
}

void TCustomEDFCombiSignal::ResetFilters() {
    for (const auto& filter : FFilters)
        filter->Reset(true);
}

// The state is held by the filters themselves, so UpdateFilters, which drops them, also loses
// whatever was saved. After that there is nothing for RestoreFilterState to bring back.
void TCustomEDFCombiSignal::SaveFilterState() {
    for (const auto& filter : FFilters)
        filter->SaveState();
}

void TCustomEDFCombiSignal::RestoreFilterState() {
    for (const auto& filter : FFilters)
        filter->RestoreState();
}

void TCustomEDFCombiSignal::ClearSavedFilterState() {
    for (const auto& filter : FFilters)
        filter->ClearSavedState();
}

// Matches the file object itself, not its name.
bool TCustomEDFCombiSignal::UsesFile(const TCustomBaseEDFFile* AEDFFile) const {
    return std::any_of(FSourceSignalsList.begin(), FSourceSignalsList.end(),
                       [&](const auto& source) { return source->EDFFile() == AEDFFile; });
}

// Everything old is cleared before parsing, so a string that does not parse leaves no sources,
// label or multiplicities from the previous one.
void TCustomEDFCombiSignal::UpdateSourceSignals() {
    FSourceSignalsList.clear();
    FScreenLabel.clear();
    FSrcSignalArray.clear();
    std::optional<TCombinationMultiplicities> parsed = ParseCombinationStr(FCombinationStr, FEDFFilesList);
    if (!parsed)
        return;
    TCombinationMultiplicities& multiplicities = *parsed;
    // Copied before the loop, because the loop counts each multiplicity down to zero in place. A
    // multiplicity of -2 runs through -2 and -1 and adds the signal twice with opSubtract; 0 adds
    // nothing.
    FSrcSignalArray = multiplicities;
    // Sources in file and signal order, one per unit of multiplicity.
    for (size_t f = 0; f < multiplicities.size(); ++f)
        for (size_t s = 0; s < multiplicities[f].size(); ++s)
            for (int32_t& m = multiplicities[f][s]; m != 0; m += m < 0 ? 1 : -1)
                AddSourceSignal(static_cast<int32_t>(f), static_cast<int32_t>(s), m < 0 ? opSubtract : opAdd);
    std::string label;
    // Before normalizing, a single added source keeps its plain label, such as C3, and a
    // subtracted one becomes -(C3). Several sources are joined with their signs, as in +(C3)-(A1).
    if (FSourceSignalsList.size() == 1) {
        const auto& source = *FSourceSignalsList.front();
        label = source.Operator() == opSubtract ? Format("-(%s)", {source.SignalInfo().SignalLabel()})
                                                : source.SignalInfo().SignalLabel();
    } else {
        for (const auto& source : FSourceSignalsList)
            label += std::string(source->Operator() == opAdd ? "+(" : "-(") +
                     source->SignalInfo().SignalLabel() + ")";
    }
    FScreenLabel = NormalizeSignalLabel(label);
    std::string transducer;
    for (const auto& source : FSourceSignalsList)
        if (transducer.empty())
            transducer = source->SignalInfo().TransducerType();
        else if (transducer != source->SignalInfo().TransducerType())
            transducer = "";
    FTransducerType = transducer;
}

// Builds nothing from the filter string at this level; it only drops the current filters.
void TCustomEDFCombiSignal::UpdateFilters() {
    FFilters.clear();
}

} // namespace hypnova
