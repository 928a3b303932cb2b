#include "annotations/import/NSRRAnnotations.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "annotations/import/ImportText.h"
#include "common/Format.h"
#include "common/StrUtils.h"
#include "common/Streams.h"
#include "xml/XML.h"

namespace hypnova {

namespace {

// Seconds of an event; refused for text that is no finite number that is not negative.
long double Seconds(const std::string& AFileName, const std::string& AText, const char* AWhat,
                    size_t AEvent) {
    long double value = 0;
    if (!TryStrToFloat(Trim(AText), value, EnglishUSFormatSettings()) || !std::isfinite(value) || value < 0 ||
        value > 1e9)
        RefuseImport(AFileName, Format("Event %d: the %s \"%s\" is no number of seconds",
                                       {static_cast<int64_t>(AEvent + 1), std::string(AWhat), AText}));
    return value;
}

// NSRR's body positions are instants: "Body position - supine" and the like.
bool IsBodyPosition(const std::string& AConcept) {
    return StartsText("Body position", AConcept);
}

// The marker NSRR puts first, which spans the whole recording: no event (its map drops it), so it does not
// stretch the last position either.
bool IsRecordingMarker(const std::string& AConcept) {
    return SameText(AConcept.substr(0, AConcept.find('|')), "Recording Start Time");
}

} // namespace

TImportedNight ReadNSRRAnnotations(const std::string& AFileName, std::string_view ABytes) {
    TXMLDoc doc;
    LoadImportXML(doc, AFileName, ABytes, "PSGAnnotation", "Not an XML document",
                  "Not an NSRR annotation file: its root is not PSGAnnotation");
    TImportedNight night;
    night.FileName = AFileName;
    night.Format = TImportFormat::NSRR;
    // Positions last from their onset until the next position (or the end of the last event).
    std::vector<size_t> positions;
    long double end = 0;
    const TXMLNodeList events = doc.GetNodes("/PSGAnnotation/ScoredEvents/ScoredEvent");
    night.Events.reserve(events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        const std::string eventConcept =
            Trim(doc.GetText(doc.GetNodeByName(events[i], "EventConcept", ntELEMENT, false)));
        TImportedEvent event;
        event.Label = eventConcept.empty() ? std::string("(no concept)") : eventConcept;
        event.Line = static_cast<int32_t>(i + 1);
        event.Onset = Seconds(AFileName, doc.GetText(doc.GetNodeByName(events[i], "Start", ntELEMENT, false)),
                              "start", i);
        TXMLNode durationNode = doc.GetNodeByName(events[i], "Duration", ntELEMENT, false);
        event.Duration =
            durationNode == nullptr ? 0 : Seconds(AFileName, doc.GetText(durationNode), "duration", i);
        if (!IsRecordingMarker(eventConcept))
            end = std::max(end, event.Onset + event.Duration);
        if (IsBodyPosition(eventConcept) && event.Duration == 0)
            positions.push_back(night.Events.size());
        night.Events.push_back(std::move(event));
    }
    for (size_t k = 0; k < positions.size(); ++k) {
        TImportedEvent& position = night.Events[positions[k]];
        const long double until = k + 1 < positions.size() ? night.Events[positions[k + 1]].Onset : end;
        position.Duration = std::max<long double>(until - position.Onset, 0);
    }
    return night;
}

} // namespace hypnova
