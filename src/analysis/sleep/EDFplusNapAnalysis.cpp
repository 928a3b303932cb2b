/*
 * Turns pairs of nap start and nap end annotations into nap records with stage latencies, sleep
 * time and patient reports, then into averages over the naps. DoCalculate walks the recording and
 * hands each closed pair to AnalyseNap, which appends to FNaps. CalculateAverages has to follow,
 * because it fills in the sleep onset and SOREMP of each scored nap as well as the averages. The
 * data set fields and the report answers only read those stored results, so they depend on a
 * finished calculation.
 */
#include "analysis/sleep/EDFplusNapAnalysis.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "common/RealMath.h"
#include "edf/EDF.h"
#include "edf/EDFplus.h"
#include "edf/TimeGrid.h"

namespace hypnova {

namespace {

// Mean latencies count a nap without sleep as lasting the whole test nap.
constexpr long double kMSLTNoSleep = 1200;
// Seconds, like the latencies they stand in for: 40 minutes here, 20 minutes above.
constexpr long double kMWTNoSleep = 2400;

// NaN never compares equal to itself, so two unset times need this explicit check to match; one
// unset time against a set one is a difference.
bool SameOrBothNaN(long double A, long double B) {
    if (std::isnan(A) || std::isnan(B))
        return std::isnan(A) && std::isnan(B);
    return SameRecordedTime(A, B);
}

} // namespace

char TNapInfo::ReportChar(char AValue) {
    // toupper is undefined for negative values other than EOF, hence the cast through unsigned
    // char. 'y' becomes 'Y', while a letter outside the three accepted ones becomes a blank.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(AValue)));
    return (upper == '-' || upper == 'N' || upper == 'Y') ? upper : ' ';
}

// Identity is the time span alone; latencies and patient reports play no part. AnalyseNap relies
// on this to drop a nap that is marked twice.
bool TNapInfo::Equals(const TNapInfo& AOther) const {
    return SameOrBothNaN(TStart, AOther.TStart) && SameOrBothNaN(TEnd, AOther.TEnd) &&
           SameOrBothNaN(Duration, AOther.Duration);
}

TNapAnalysisModule::TNapAnalysisModule(TCustomEDFplusAnalysisModuleList* AOwner)
    : TCustomHypnogramModule(AOwner) {
    SetName("NapAnalysisModule");
    SetRegExprFilterStr(TEDFplusNapAnnotations::Group().RegExpr());
    SetHasDataBase(true);
    SetDBDisplayedName("NapAnalysis");
    // The order matters: DoDBGetValue selects a value by the position of its name here, so
    // "SleepLatency" is case 10. A new name goes at the end, or the cases have to be renumbered
    // with it.
    for (const char* field : {"NapStart", "NapEnd", "NapDuration", "Latency1", "Latency2", "Latency3",
                              "Latency4", "LatencyREM", "PatientReportsSleep", "PatientReportsDream",
                              // ours: from the nap's start to sleep onset, from sleep onset to REM, 'Y'/'N'
                              "SleepLatency", "REMLatency", "SOREMP",
                              // ours: seconds asleep in the nap, the deepest NREM stage ('W' without)
                              "SleepTime", "DeepestStage",
                              // ours: 'Y' when stage annotations cover the nap, 'N' when it is not scored
                              "Scored"})
        DBFieldNames().Add(field);
}

const TNapInfo& TNapAnalysisModule::Naps(int32_t AIndex) const {
    HP_ASSERT(AIndex >= 0 && AIndex < Count(), kAssertIndexOutOfRange);
    return *FNaps[static_cast<size_t>(AIndex)];
}

void TNapAnalysisModule::SetUsedSleepStageAnnotations(TUsedSleepStageAnnotations AValue) {
    // Naps already measured were read with the previous stage group, so they are dropped before
    // the new choice is stored.
    ResetResults();
    StoreUsedSleepStageAnnotations(AValue);
}

void TNapAnalysisModule::ResetResults() {
    TCustomHypnogramModule::ResetResults();
    // Ends the life of the nap records, so a reference from Naps or a pointer from CurrentNap must
    // not be kept across a reset.
    FNaps.clear();
}

bool TNapAnalysisModule::DoCalculate() {
    // The requested period plays no part: the naps are those of the whole recording.
    TEDFplusAnnotationList* list = Iterator().EDFplusTAL();
    HP_ASSERT(list != nullptr, kAssertObjectNotInitialized);
    Iterator().SetTstart(list->TFirstStart());
    Iterator().SetTend(list->TLastEnd());

    bool result = true;
    // The start still waiting for its end. With starts at 0 and 100 and an end at 1300, the start
    // at 0 is left out and one nap of 1200 seconds is analysed.
    const TEDFPlusAnnotation* open = nullptr;
    // The first nap that fails ends the walk and makes the calculation return false.
    for (bool found = Iterator().SelectFirst(); found && result; found = Iterator().SelectNext()) {
        const TEDFPlusAnnotation& annotation = *Iterator().Selected();
        const TAnnotationCode code = TEDFplusNapAnnotations::Group().Code(annotation.UnlinkedText());
        if (code == acNapStarts) {
            // A start that a later one replaces begins no nap.
            if (open != nullptr)
                LeftOut(*open, lrNotCounted);
            open = &annotation;
        } else if (code == acNapEnds && open != nullptr) {
            result = AnalyseNap(open->Onset(), annotation.Onset());
            Counted(*open);
            Counted(annotation);
            open = nullptr;
        } else {
            // Reached by an end without an open start, and by a code that is neither start nor
            // end.
            LeftOut(annotation, lrNotCounted);
        }
    }
    if (open != nullptr)
        LeftOut(*open, lrNotCounted);
    // Runs after a failed nap too, so the averages and the record count match the naps collected
    // up to then.
    CalculateAverages();
    SetDataSetNrRecords(Count());
    return result;
}

bool TNapAnalysisModule::AnalyseNap(long double AStart, long double AEnd) {
    // The epoch length is looked for only while it is undetermined; a refused scoring fails the
    // nap, and with it the calculation.
    if (FEpochDuration == kEpochDurationUndetermined && !DetermineEpochs())
        return false;
    auto nap = std::make_unique<TNapInfo>();
    try {
        const IHPDateTime& fileStart = Iterator().EDFplusTAL()->FileStartDateTime();
        nap->TStart = CopyHPDateTime(fileStart, AStart)->DateTime();
        nap->TEnd = CopyHPDateTime(fileStart, AEnd)->DateTime();
        nap->Duration = TimeSpan(AStart, AEnd);

        // A separate iterator, because DoCalculate is still in the middle of its own walk over the
        // nap annotations.
        TEDFplusAnnotationListIterator walk = PeriodIterator(StageExpression(UsedSleepStageAnnotations()));
        walk.SetTstart(AStart);
        walk.SetTend(AEnd);
        for (bool found = walk.SelectFirst(); found; found = walk.SelectNext()) {
            const TEDFPlusAnnotation& annotation = *walk.Selected();
            // The latency of each sleep stage (N1 to N3 as stages 1 to 3), by the stage's index.
            long double* const latencies[] = {nullptr,        &nap->Latency1, &nap->Latency2,
                                              &nap->Latency3, &nap->Latency4, &nap->LatencyREM};
            const TSleepStage* stage =
                SleepStageOf(TEDFplusAllSleepAnnotations::Group().Code(annotation.UnlinkedText()));
            Counted(annotation);
            // Scored: a stage covers part of the nap, not only touches its start or end.
            nap->Scored = nap->Scored || (TimeBefore(annotation.Onset(), AEnd) &&
                                          TimeBefore(AStart, annotation.TemporalEnd()));
            // Wake has a null entry and indices above REM lie past the table, so neither gets a
            // latency. Only the first annotation of a stage sets its value: in a nap from 1000,
            // stage 1 at 1300 gives 300, and another at 1500 leaves that unchanged.
            long double* latency = stage && stage->Index < static_cast<int32_t>(std::size(latencies))
                                       ? latencies[static_cast<size_t>(stage->Index)]
                                       : nullptr;
            // A stage scored from before the nap's start counts from the start.
            if (latency && std::isnan(*latency))
                *latency = TimeBefore(annotation.Onset(), AStart) ? 0 : TimeSpan(AStart, annotation.Onset());
            if (stage == nullptr || !stage->Sleep)
                continue;
            // The part of the stage within the nap, on the grid.
            const long double from = TimeBefore(annotation.Onset(), AStart) ? AStart : annotation.Onset();
            // Clipping keeps sleep outside the nap from counting: in a nap from 1000 to 2200, a
            // stage 2 epoch from 2190 to 2220 adds 10 seconds.
            const long double to =
                TimeBefore(AEnd, annotation.TemporalEnd()) ? AEnd : annotation.TemporalEnd();
            if (TimeBefore(from, to))
                nap->SleepTime += TimeSpan(from, to);
            // REM has a higher index than the NREM stages, so without this condition it would pass
            // for the deepest one.
            if (stage->NREM)
                nap->DeepestStage = std::max(nap->DeepestStage, stage->Index);
        }

        // '-' remains when the patient reported nothing. Sleep and dream are separate answers, and
        // for each of them the last report in the walk wins.
        nap->SetPatientReportsSleep('-');
        nap->SetPatientReportsDream('-');
        walk.SetRegExprFilterStr(TEDFplusPatientReportsAnnotations::Group().RegExpr());
        for (bool found = walk.SelectFirst(); found; found = walk.SelectNext()) {
            Counted(*walk.Selected());
            switch (TEDFplusPatientReportsAnnotations::Group().Code(walk.Selected()->UnlinkedText())) {
            case acPatientReportsSleep:
                nap->SetPatientReportsSleep('Y');
                break;
            case acPatientReportsNoSleep:
                nap->SetPatientReportsSleep('N');
                break;
            case acPatientReportsDream:
                nap->SetPatientReportsDream('Y');
                break;
            case acPatientReportsNoDream:
                nap->SetPatientReportsDream('N');
                break;
            default:
                break;
            }
        }
        // A repeated nap is no error: it returns true without being added, so it cannot weigh
        // twice in the averages.
        for (const auto& known : FNaps)
            if (known->Equals(*nap))
                return true;
        FNaps.push_back(std::move(nap));
        return true;
    } catch (const std::exception& e) {
        // An exception costs this nap, which is not stored yet, and reaches DoCalculate as a plain
        // failure.
        LogException(e, "AnalyseNap");
        return false;
    }
}

const TNapInfo* TNapAnalysisModule::CurrentNap() const {
    // Null also results when the current record lies past the last nap; the record itself stays
    // owned by FNaps.
    if (FNaps.empty() || DataSetNrRecords() <= 0)
        return nullptr;
    const int32_t record = CurrentRecord();
    return record < Count() ? FNaps[static_cast<size_t>(record)].get() : nullptr;
}

// The three averages differ in how they treat a nap without sleep. Scored naps with onsets at 300
// and 600 and one without sleep give 450 over the naps with sleep, (300 + 600 + 1200) / 3 = 700
// for MSLT and (300 + 600 + 2400) / 3 = 1100 for MWT.
void TNapAnalysisModule::CalculateAverages() {
    FAvgSleepOnset = FAvgMSLTSleepOnset = FAvgMWTSleepOnset = NAN;
    FCntSOREMP = FCntUnscored = 0;
    long double sum = 0, mslt = 0, mwt = 0;
    int32_t withSleep = 0, scored = 0;
    for (const auto& nap : FNaps) {
        nap->TSleepOnset = NAN;
        // Without stages nothing is known about sleep; going on would count the nap as a
        // full-length sleepless one and raise both test means.
        if (!nap->Scored) {
            ++FCntUnscored;
            continue;
        }
        ++scored;
        // Sleep onset is the smallest latency of any sleep stage, stage 1 and REM included; the
        // module's sleep onset mode is not consulted.
        for (const long double latency :
             {nap->Latency1, nap->Latency2, nap->Latency3, nap->Latency4, nap->LatencyREM})
            if (!std::isnan(latency) && (std::isnan(nap->TSleepOnset) || latency < nap->TSleepOnset))
                nap->TSleepOnset = latency;
        const bool slept = !std::isnan(nap->TSleepOnset);
        // Needs TSleepOnset from the loop above. REM exactly at the end of the window still
        // counts.
        nap->SOREMP = slept && !std::isnan(nap->LatencyREM) &&
                      TimeAtOrBefore(nap->REMLatencyFromSleepOnset(), kSOREMPWindow);
        FCntSOREMP += nap->SOREMP ? 1 : 0;
        if (slept) {
            sum += nap->TSleepOnset;
            ++withSleep;
        }
        mslt += slept ? nap->TSleepOnset : kMSLTNoSleep;
        mwt += slept ? nap->TSleepOnset : kMWTNoSleep;
    }
    if (withSleep > 0)
        FAvgSleepOnset = sum / withSleep;
    // With no scored nap the means stay NaN instead of dividing by zero.
    if (scored > 0) {
        FAvgMSLTSleepOnset = mslt / scored;
        FAvgMWTSleepOnset = mwt / scored;
    }
}

namespace {

// "W" without NREM sleep, else the stage's number.
std::string DeepestStageText(int32_t AStage) {
    return AStage > 0 ? IntToStr(AStage) : "W";
}

} // namespace

TVariant TNapAnalysisModule::DoDBGetValue(const std::string& AVarName, int32_t ARecNo) {
    if (ARecNo < 0 || ARecNo >= Count())
        return {};
    const TNapInfo& nap = Naps(ARecNo);
    // In the data set a missing latency reads as -1, whereas the report answers are handed the NaN
    // itself.
    auto latency = [](long double AValue) {
        return std::isnan(AValue) ? TVariant(int64_t{-1}) : TVariant(AValue);
    };
    // A name that is not in the field list matches no case and yields an empty value.
    switch (DBFieldNames().IndexOf(AVarName)) {
    case 0:
        return static_cast<long double>(nap.TStart);
    case 1:
        return static_cast<long double>(nap.TEnd);
    case 2:
        return nap.Duration;
    case 3:
        return latency(nap.Latency1);
    case 4:
        return latency(nap.Latency2);
    case 5:
        return latency(nap.Latency3);
    case 6:
        return latency(nap.Latency4);
    case 7:
        return latency(nap.LatencyREM);
    case 8:
        return std::string(1, nap.PatientReportsSleep());
    case 9:
        return std::string(1, nap.PatientReportsDream());
    case 10:
        return latency(nap.TSleepOnset);
    case 11:
        return latency(nap.REMLatencyFromSleepOnset());
    case 12:
        return std::string(nap.SOREMP ? "Y" : "N");
    case 13:
        return nap.SleepTime;
    case 14:
        return DeepestStageText(nap.DeepestStage);
    case 15:
        return std::string(nap.Scored ? "Y" : "N");
    default:
        return {};
    }
}

bool TNapAnalysisModule::DoGetParameterDescriptions(TStringList& AList) {
    TCustomHypnogramModule::DoGetParameterDescriptions(AList);
    AList.SetValues("SOREMP", "Sleep-Onset REM Period. REM sleep within 15 minutes of a nap's sleep onset");
    return true;
}

bool TNapAnalysisModule::DoGetAnalysisResults() {
    if (!TCustomHypnogramModule::DoGetAnalysisResults())
        return false;
    TXMLNode category = FindOrAddCategory("PSG_Nap");
    if (category == nullptr)
        return false;
    SetAnswerFloat(category, "20090403_PSGNap_AvgSleepOnset", FAvgSleepOnset);
    SetAnswerFloat(category, "20090403_PSGNap_AvgMSLTSleepOnset", FAvgMSLTSleepOnset);
    SetAnswerFloat(category, "20170801_PSGNap_AvgMWTSleepOnset", FAvgMWTSleepOnset);
    // Ours: the SOREMP count and each nap's latencies (1 is the first nap).
    SetAnswerInteger(category, "20261216_PSGNap_Count_SOREMP", FCntSOREMP);
    SetAnswerInteger(category, "20261216_PSGNap_Count", Count());
    SetAnswerInteger(category, "20270104_PSGNap_Count_Unscored", FCntUnscored);
    // Unscored naps are written too and take up a number, so suffix n belongs to data set record n
    // - 1.
    for (int32_t i = 0; i < Count(); ++i) {
        const TNapInfo& nap = *FNaps[static_cast<size_t>(i)];
        const std::string n = IntToStr(i + 1);
        SetAnswerFloat(category, "20261216_PSGNap_SleepLatency_" + n, nap.TSleepOnset);
        SetAnswerFloat(category, "20261216_PSGNap_REMLatency_" + n, nap.REMLatencyFromSleepOnset());
        SetAnswerString(category, "20261216_PSGNap_SOREMP_" + n, nap.SOREMP ? "Y" : "N");
        SetAnswerFloat(category, "20261216_PSGNap_SleepTime_" + n, nap.SleepTime);
        SetAnswerString(category, "20261216_PSGNap_DeepestStage_" + n, DeepestStageText(nap.DeepestStage));
    }
    return true;
}

} // namespace hypnova
