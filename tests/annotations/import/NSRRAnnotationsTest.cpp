// NSRR XML annotation files: every concept of NSRR's map becomes its annotation, unknown ones are kept and
// counted, positions last until the next, and whatever is not such a file is refused with the reason.
#include "annotations/import/NSRRAnnotations.h"

#include <gtest/gtest.h>

#include "annotations/import/AnnotationLabelMap.h"
#include "common/StrUtils.h"

namespace hypnova {
namespace {

std::string Event(const std::string& AConcept, const std::string& AStart, const std::string& ADuration) {
    return "<ScoredEvent><EventType>Type|Type</EventType><EventConcept>" + AConcept +
           "</EventConcept><Start>" + AStart + "</Start><Duration>" + ADuration + "</Duration></ScoredEvent>";
}

std::string Document(const std::string& AEvents) {
    return "<?xml version=\"1.0\" "
           "encoding=\"UTF-8\"?><PSGAnnotation><SoftwareVersion>Compumedics</SoftwareVersion>"
           "<EpochLength>30</EpochLength><ScoredEvents>" +
           AEvents + "</ScoredEvents></PSGAnnotation>";
}

// The file read and its concepts mapped, as the import does.
TPlacedNight Read(const std::string& AText) {
    return PlaceImportedNight(ReadNSRRAnnotations("night-nsrr.xml", AText),
                              TAnnotationLabelMap(TImportFormat::NSRR), {}, {});
}

// Concepts as the cohorts' files write them ("concept|the scoring software's label") and the text each must
// become; written out by hand, not taken from our table.
const struct {
    const char* Concept;
    const char* Text;
} kRealConcepts[] = {
    {"Wake|0", "Sleep stage W"},
    {"Stage 1 sleep|1", "Sleep stage 1"},
    {"Stage 2 sleep|2", "Sleep stage 2"},
    {"Stage 3 sleep|3", "Sleep stage 3"},
    {"Stage 4 sleep|4", "Sleep stage 4"},
    {"REM sleep|5", "Sleep stage R"},
    {"Movement|6", "Movement time"},
    {"Unscored|9", "Sleep stage ?"},
    {"Obstructive apnea|Obstructive Apnea", "Obstructive apnea"},
    {"Central apnea|Central Apnea", "Central apnea"},
    {"Mixed apnea|Mixed Apnea", "Mixed apnea"},
    {"Hypopnea|Hypopnea", "Hypopnea"},
    {"SpO2 desaturation|SpO2 desaturation", "Desaturation"},
    {"SpO2 artifact|SpO2 artifact", "SpO2 artifact"},
    {"Arousal|Arousal ()", "EEG arousal"},
    {"Arousal|Arousal (Standard)", "EEG arousal"},
    {"ASDA arousal|Arousal (ASDA)", "EEG arousal"},
    {"Spontaneous arousal|Arousal (ARO SPONT)", "EEG arousal"},
    {"Limb movement - left|Limb Movement (Left)", "Limb movement@@EMG LAT"},
    {"Limb movement - right|Limb Movement (Right)", "Limb movement@@EMG RAT"},
    {"Periodic leg movement - left|PLM (Left)", "Limb movement@@EMG LAT"},
    {"Periodic leg movement - right|PLM (Right)", "Limb movement@@EMG RAT"},
};

TEST(NSRRAnnotationsTest, RealConceptsAndTheUnknownOnes) {
    std::string events = Event("Recording Start Time", "0", "32400");
    double at = 30;
    for (const auto& real : kRealConcepts) {
        events += Event(real.Concept, std::to_string(at), "12.5");
        at += 30;
    }
    // The concept's letter case does not count, the label not at all.
    events += Event("OBSTRUCTIVE APNEA|whatever", std::to_string(at), "12.5");
    events += Event("Unsure|Unsure", "40", "10") + Event("Unsure|Unsure", "70", "10") +
              Event("Foo|Bar", "100", "1");
    const TPlacedNight night = Read(Document(events));
    // The unknown concepts are kept under their own text, in the file's order, after the known ones.
    ASSERT_EQ(night.Annotations.size(), std::size(kRealConcepts) + 4);
    EXPECT_EQ(night.Annotations[std::size(kRealConcepts) + 1].Text, "Unsure|Unsure");
    EXPECT_EQ(night.Annotations[std::size(kRealConcepts) + 1].Onset, 40);
    EXPECT_EQ(night.Annotations[std::size(kRealConcepts) + 3].Text, "Foo|Bar");
    for (size_t i = 0; i <= std::size(kRealConcepts); ++i) {
        const char* expected = i < std::size(kRealConcepts) ? kRealConcepts[i].Text : "Obstructive apnea";
        EXPECT_EQ(night.Annotations[i].Text, expected) << i;
        EXPECT_EQ(night.Annotations[i].Onset, 30.0L * static_cast<long double>(i + 1));
        EXPECT_EQ(night.Annotations[i].Duration, 12.5L);
    }
    EXPECT_EQ(night.Unknown, (std::map<std::string, int32_t>{{"Foo|Bar", 1}, {"Unsure|Unsure", 2}}));
    EXPECT_EQ(night.UnknownText(),
              "2 labels no map knows were kept as they are: \"Foo|Bar\" (1), \"Unsure|Unsure\" (2)");
}

TEST(NSRRAnnotationsTest, PositionsLastUntilTheNext) {
    const TPlacedNight night = Read(Document(
        Event("Body position - supine|Supine", "100", "0") + Event("Hypopnea|Hypopnea", "200", "15") +
        Event("Body position - left|Left", "500", "0") + Event("Wake|0", "870", "30")));
    ASSERT_EQ(night.Annotations.size(), 4u);
    EXPECT_EQ(night.Annotations[0].Text, "Supine");
    EXPECT_EQ(night.Annotations[0].Duration, 400);
    EXPECT_EQ(night.Annotations[2].Text, "Left");
    EXPECT_EQ(night.Annotations[2].Duration, 400); // until the last event's end, 900 s
    EXPECT_EQ(night.End, 900);
}

TEST(NSRRAnnotationsTest, WhatIsNotSuchAFileIsRefused) {
    const struct {
        std::string Text;
        const char* Message;
    } cases[] = {
        {"not xml at all", "Not an XML document"},
        {"<?xml version=\"1.0\"?><annotations/>",
         "Not an NSRR annotation file: its root is not PSGAnnotation"},
        {Document(Event("Hypopnea|Hypopnea", "abc", "10")),
         "Event 1: the start \"abc\" is no number of seconds"},
        {Document(Event("Wake|0", "0", "30") + Event("Hypopnea|Hypopnea", "60", "-5")),
         "Event 2: the duration \"-5\" is no number of seconds"},
        {Document("<ScoredEvent><EventConcept>Hypopnea</EventConcept></ScoredEvent>"),
         "Event 1: the start \"\" is no number of seconds"},
        // Entities and DTDs are never expanded nor fetched.
        {"<?xml version=\"1.0\"?><!DOCTYPE PSGAnnotation [<!ENTITY x \"Hypopnea\">]><PSGAnnotation/>",
         "Not an XML document"},
    };
    for (const auto& c : cases) {
        try {
            Read(c.Text);
            ADD_FAILURE() << c.Message;
        } catch (const EAnnotationImport& e) {
            EXPECT_EQ(e.Message().rfind(std::string("[night-nsrr.xml]: ") + c.Message, 0), 0u) << e.Message();
        }
    }
}

} // namespace
} // namespace hypnova
