#include "annotations/import/NSRRAnnotations.h"

#include <algorithm>
#include <cmath>

#include "annotations/import/NSRRConcepts.h"
#include "common/Format.h"
#include "common/StrUtils.h"
#include "common/Streams.h"
#include "xml/XML.h"

namespace hypnova {

namespace {

// Seconds of an event; raises for text that is no finite number that is not negative.
long double Seconds(const std::string& AText, const char* AWhat, size_t AEvent) {
    long double value = 0;
    if (!TryStrToFloat(Trim(AText), value, EnglishUSFormatSettings()) || !std::isfinite(value) || value < 0 ||
        value > 1e9)
        throw ENSRRAnnotations(Format("Event %d: the %s \"%s\" is no number of seconds",
                                      {static_cast<int64_t>(AEvent + 1), std::string(AWhat), AText}));
    return value;
}

} // namespace

std::string TNSRRAnnotations::UnmappedText() const {
    if (Unmapped.empty())
        return {};
    int64_t count = 0;
    std::string list;
    for (const auto& [name, n] : Unmapped) {
        count += n;
        list += (list.empty() ? "" : ", ") + ("\"" + name + "\" (" + IntToStr(n) + ")");
    }
    return Format("%d annotations of %d concepts no table maps were kept as they are: %s",
                  {count, static_cast<int64_t>(Unmapped.size()), list});
}

TNSRRAnnotations ReadNSRRAnnotations(TStream& AStream) {
    TXMLDoc doc;
    if (!doc.LoadFromStream(AStream))
        throw ENSRRAnnotations("Not an XML document: " + TrimRight(doc.Error().Message()));
    TXMLNode root = doc.RootElementNode();
    if (root == nullptr || NodeName(root) != "PSGAnnotation")
        throw ENSRRAnnotations("Not an NSRR annotation file: its root is not PSGAnnotation");
    TNSRRAnnotations result;
    // Positions last from their onset until the next position (or the end of the last event).
    std::vector<size_t> positions;
    const TXMLNodeList events = doc.GetNodes("/PSGAnnotation/ScoredEvents/ScoredEvent");
    for (size_t i = 0; i < events.size(); ++i) {
        const std::string eventConcept =
            Trim(doc.GetText(doc.GetNodeByName(events[i], "EventConcept", ntELEMENT, false)));
        const TNSRRConcept entry = FindNSRRConcept(eventConcept);
        if (entry.Kind == TNSRRConceptKind::ckIgnored)
            continue;
        // A concept no table knows is kept under its own text, so the night's account names it.
        const std::string text = entry.Kind != TNSRRConceptKind::ckUnknown ? std::string(entry.Text)
                                 : eventConcept.empty()                    ? std::string("(no concept)")
                                                                           : eventConcept;
        if (entry.Kind == TNSRRConceptKind::ckUnknown)
            ++result.Unmapped[text];
        const long double start =
            Seconds(doc.GetText(doc.GetNodeByName(events[i], "Start", ntELEMENT, false)), "start", i);
        TXMLNode durationNode = doc.GetNodeByName(events[i], "Duration", ntELEMENT, false);
        const long double duration =
            durationNode == nullptr ? 0 : Seconds(doc.GetText(durationNode), "duration", i);
        result.End = std::max(result.End, start + duration);
        if (entry.Kind == TNSRRConceptKind::ckPosition && duration == 0)
            positions.push_back(result.Annotations.size());
        result.Annotations.push_back({start, duration, text});
    }
    for (size_t k = 0; k < positions.size(); ++k) {
        TAnnotationToWrite& position = result.Annotations[positions[k]];
        const long double until =
            k + 1 < positions.size() ? result.Annotations[positions[k + 1]].Onset : result.End;
        position.Duration = std::max<long double>(until - position.Onset, 0);
    }
    return result;
}

TNSRRAnnotations ReadNSRRAnnotationsFile(const std::string& AFileName) {
    try {
        TFileStream stream(AFileName, TFileOpenMode::fmOpenRead);
        return ReadNSRRAnnotations(stream);
    } catch (const ENSRRAnnotations& e) {
        throw ENSRRAnnotations(Format("[%s]: %s", {AFileName, e.Message()}));
    } catch (const Exception& e) {
        throw ENSRRAnnotations(Format("[%s] cannot be read: %s", {AFileName, e.Message()}));
    }
}

} // namespace hypnova
