/*
 * Turns a Profusion XML study into an imported night whose times are seconds from the recording's
 * start. The epoch length is read first, because the stages carry no times and get theirs from
 * their position in the list. Runs of equal stages become events, then the scored events are
 * appended with the times they state. A value that cannot be read refuses the whole file.
 */
#include "annotations/import/ProfusionAnnotations.h"

#include "annotations/EDFplusAnnotations.h"
#include "annotations/import/ImportText.h"
#include "common/Format.h"
#include "common/StrUtils.h"
#include "common/Streams.h"
#include "xml/XML.h"

namespace hypnova {

namespace {

// The stage of an epoch value: Profusion numbers them as the stage table indexes its first stages (0 wake,
// 1 to 4 the R&K stages, 5 REM); any other value is unscored.
TAnnotationCode StageCode(int32_t AValue) {
    const TSleepStage* stage = AValue >= 0 && AValue <= 5 ? SleepStageOfIndex(AValue) : nullptr;
    return stage ? stage->Code : acSleepStageUnscored;
}

// Goes through the annotation code, so the label is the program's own text for the stage; 7 and -1
// both give the text for unscored.
std::string StageText(int32_t AValue) {
    return TCustomEDFplusAnnotations::ValueToStr(ValueOf(StageCode(AValue)));
}

} // namespace

TImportedNight ReadProfusionAnnotations(const std::string& AFileName, std::string_view ABytes) {
    TXMLDoc doc;
    TXMLNode root = LoadImportXML(doc, AFileName, ABytes, "CMPStudyConfig", "not an XML document",
                                  "not a Profusion study: its root is not CMPStudyConfig");
    TImportedNight night;
    night.FileName = AFileName;
    night.Format = TImportFormat::Profusion;

    const std::string epochText = Trim(doc.GetText(doc.GetNodeByName(root, "EpochLength", ntELEMENT, false)));
    long double epoch = 0;
    // Written as !(epoch > 0) so that a NaN would be refused too. Every stage time is a multiple
    // of this value.
    if (!ParseDecimal(epochText, epoch) || !(epoch > 0) || epoch > 3600)
        RefuseImport(AFileName, Format("the EpochLength \"%s\" is no number of seconds from above 0 to 3600",
                                       {epochText}));

    // Stages: runs of equal epochs, each run one annotation.
    const TXMLNodeList stages = doc.GetNodes("/CMPStudyConfig/SleepStages/SleepStage");
    // Each pass handles one run and jumps to its end. With 30-s epochs the values 0 0 2 2 2 give
    // two events: onset 0 for 60 s, then onset 60 for 90 s.
    for (size_t e = 0; e < stages.size();) {
        int32_t value = 0;
        const std::string text = Trim(doc.GetText(stages[e]));
        if (!TryStrToInt(text, value))
            RefuseImport(AFileName, Format("sleep stage %d: \"%s\" is no stage number", {e + 1, text}));
        size_t end = e + 1;
        int32_t next = 0;
        // Compares codes, not numbers, so neighbouring 7 and 9 join in one unscored run. A text
        // that is no number ends the run, and the next outer pass refuses it under its own epoch
        // number.
        while (end < stages.size() && TryStrToInt(Trim(doc.GetText(stages[end])), next) &&
               StageCode(next) == StageCode(value))
            ++end;
        TImportedEvent stage;
        stage.Label = StageText(value);
        // Multiplied from the epoch's index, not summed run by run, so rounding does not build up
        // over the night.
        stage.Onset = static_cast<long double>(e) * epoch;
        stage.Duration = static_cast<long double>(end - e) * epoch;
        // Holds the number of the run's first epoch, counted from 1, not a line of the XML text.
        stage.Line = static_cast<int32_t>(e + 1);
        night.Events.push_back(std::move(stage));
        e = end;
    }

    const TXMLNodeList events = doc.GetNodes("/CMPStudyConfig/ScoredEvents/ScoredEvent");
    night.Events.reserve(night.Events.size() + events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        auto field = [&](const char* AName) {
            return Trim(doc.GetText(doc.GetNodeByName(events[i], AName, ntELEMENT, false)));
        };
        TImportedEvent event;
        event.Label = field("Name");
        event.Line = static_cast<int32_t>(i + 1);
        // Profusion names the channel an event was scored on; for a limb movement that is its leg.
        event.Leg = LegOfText(field("Input"));
        const std::string start = field("Start"), duration = field("Duration");
        if (!ParseDecimal(start, event.Onset) || event.Onset < 0)
            RefuseImport(AFileName,
                         Format("scored event %d (\"%s\"): the start \"%s\" is no number of seconds",
                                {i + 1, event.Label, start}));
        // An empty or absent duration is accepted and leaves the event's Duration as it was
        // initialised; a text that is there must be a number and not negative.
        if (!duration.empty() && (!ParseDecimal(duration, event.Duration) || event.Duration < 0))
            RefuseImport(AFileName,
                         Format("scored event %d (\"%s\"): the duration \"%s\" is no number of seconds",
                                {i + 1, event.Label, duration}));
        night.Events.push_back(std::move(event));
    }
    return night;
}

} // namespace hypnova
