// Profusion XML studies: stages per epoch become runs under our texts, events keep their names for the
// label map, and what cannot be read is named.
#include "annotations/import/ProfusionAnnotations.h"

#include <gtest/gtest.h>

#include "annotations/import/AnnotationLabelMap.h"

namespace hypnova {
namespace {

// Builds small study documents in memory, passes them to ReadProfusionAnnotations and checks the
// outcome at one of two depths. The mapping tests carry the night on through PlaceImportedNight
// with a label map and compare the placed annotations; the refusal test compares the start of the
// exception's message. LegOfText is also checked directly. Study composes the documents: each
// character of AStages becomes one SleepStage element, while AEpoch and AEvents go in unescaped,
// so a test can supply bad values or whole event elements.
std::string Study(const std::string& AEpoch, const std::string& AStages, const std::string& AEvents) {
    std::string stages;
    for (const char c : AStages)
        stages += std::string("<SleepStage>") + c + "</SleepStage>";
    return "<?xml version=\"1.0\"?><CMPStudyConfig><EpochLength>" + AEpoch + "</EpochLength><ScoredEvents>" +
           AEvents + "</ScoredEvents><SleepStages>" + stages + "</SleepStages></CMPStudyConfig>";
}

TEST(ProfusionAnnotationsTest, StageRunsAndEventsMapped) {
    const TImportedNight night = ReadProfusionAnnotations(
        "s.xml",
        Study("30", "0012225590",
              "<ScoredEvent><Name>Obstructive Apnea</Name><Start>95.5</Start><Duration>12.25</Duration>"
              "<Input>Nasal</Input></ScoredEvent>"
              "<ScoredEvent><Name>SpO2 desaturation</Name><Start>110</Start><Duration>9.333</Duration>"
              "<Input>SaO2</Input><LowestSpO2>88</LowestSpO2><Desaturation>5</Desaturation></ScoredEvent>"
              "<ScoredEvent><Name>Arousal (ASDA)</Name><Start>120</Start><Duration>4</Duration></ScoredEvent>"
              "<ScoredEvent><Name>Unsure</Name><Start>130</Start><Duration>4</Duration></ScoredEvent>"));
    const TPlacedNight placed =
        PlaceImportedNight(night, TAnnotationLabelMap(TImportFormat::Profusion), {}, {});
    // With 30 s epochs "0012225590" gives runs of 2, 1, 3, 2, 1 and 1 epochs: "222" starts at
    // epoch 3, so at 90 s, and lasts 90 s. The last "0" stays a run of its own because only
    // adjacent equal stages merge. Stage runs come before the events, although Study writes
    // ScoredEvents first and the events start earlier than the last runs.
    const std::vector<std::tuple<long double, long double, std::string>> expected = {
        {0, 60, "Sleep stage W"},
        {60, 30, "Sleep stage 1"},
        {90, 90, "Sleep stage 2"},
        {180, 60, "Sleep stage R"},
        {240, 30, "Sleep stage ?"},
        {270, 30, "Sleep stage W"},
        {95.5L, 12.25L, "Obstructive apnea"},
        {110, 9.333L, "Desaturation"},
        {120, 4, "EEG arousal"},
        {130, 4, "Unsure"}};
    // Must be an ASSERT: the loop indexes placed.Annotations up to the expected count.
    ASSERT_EQ(placed.Annotations.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // Exact comparison is intended. 9.333 has no exact binary form, so it equals 9.333L only
        // if the reader keeps long double precision.
        EXPECT_EQ(placed.Annotations[i].Onset, std::get<0>(expected[i])) << i;
        EXPECT_EQ(placed.Annotations[i].Duration, std::get<1>(expected[i])) << i;
        EXPECT_EQ(placed.Annotations[i].Text, std::get<2>(expected[i])) << i;
    }
    // Whole-map equality also proves that stage 9 and the three mapped events were not counted as
    // unknown.
    EXPECT_EQ(placed.Unknown, (std::map<std::string, int32_t>{{"Unsure", 1}}));
}

// A limb movement is its leg's: by its name, or by the channel Profusion scored it on; a map entry of the
// user may name the leg too. The other events keep their text whatever their input.
TEST(ProfusionAnnotationsTest, LimbMovementsOfTheirLeg) {
    // Input is written even when empty, so the first two events can get their leg from the name
    // alone.
    auto event = [](const char* AName, const char* AStart, const char* AInput) {
        return std::string("<ScoredEvent><Name>") + AName + "</Name><Start>" + AStart +
               "</Start><Duration>2</Duration><Input>" + AInput + "</Input></ScoredEvent>";
    };
    const TImportedNight night = ReadProfusionAnnotations(
        "s.xml", Study("30", "2222",
                       event("Limb Movement (Left)", "10", "") + event("PLM (Right)", "20", "") +
                           event("Limb Movement", "30", "Left Leg") + event("Limb Movement", "40", "LEG(R)") +
                           event("Limb Movement", "50", "Leg L/R") + event("Leg jerk", "60", "LAT") +
                           event("Obstructive Apnea", "70", "L Thermistor")));
    TAnnotationLabelMap map(TImportFormat::Profusion);
    // In EDF+ the text after @@ names the signal an annotation belongs to; here the entry itself
    // supplies it.
    map.Add("Leg jerk", "Limb movement@@EMG LAT");
    const TPlacedNight placed = PlaceImportedNight(night, map, {}, {});
    // "Leg L/R" names both sides, so that movement stays without a signal.
    const char* expected[] = {"Limb movement@@EMG LAT", "Limb movement@@EMG RAT", "Limb movement@@EMG LAT",
                              "Limb movement@@EMG RAT", "Limb movement",          "Limb movement@@EMG LAT",
                              "Obstructive apnea"};
    ASSERT_EQ(placed.Annotations.size(), 1 + std::size(expected)); // the stage run first
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(placed.Annotations[i + 1].Text, expected[i]) << i;
}

TEST(ProfusionAnnotationsTest, TheLegATextNames) {
    // A side counts as a word, a lone letter or a letter joined to "leg"; merely starting with L
    // is not enough, as "Legs" and "Lateral" show.
    const std::pair<const char*, const char*> cases[] = {
        {"Left Leg", "EMG LAT"},
        {"Leg L", "EMG LAT"},
        {"LEG(L)", "EMG LAT"},
        {"LLeg", "EMG LAT"},
        {"EMG LAT", "EMG LAT"},
        {"Right", "EMG RAT"},
        {"R-Leg", "EMG RAT"},
        {"rleg", "EMG RAT"},
        {"Leg L/R", ""},
        {"Legs", ""},
        {"", ""},
        {"Lateral", ""},
    };
    for (const auto& [text, leg] : cases)
        EXPECT_EQ(LegOfText(text), leg) << text;
}

TEST(ProfusionAnnotationsTest, WhatCannotBeReadIsNamed) {
    // Stages and events are numbered from 1, so the "x" in "0x" is stage 2. "1e3" is refused
    // although C number parsing would accept it.
    const struct {
        std::string Text;
        const char* Message;
    } cases[] = {
        {"not xml", "[s.xml]: not an XML document: "},
        {"<PSGAnnotation/>", "[s.xml]: not a Profusion study: its root is not CMPStudyConfig"},
        {Study("", "0", ""), "[s.xml]: the EpochLength \"\" is no number of seconds from above 0 to 3600"},
        {Study("0", "0", ""), "[s.xml]: the EpochLength \"0\" is no number of seconds from above 0 to 3600"},
        {Study("30", "0x", ""), "[s.xml]: sleep stage 2: \"x\" is no stage number"},
        {Study("30", "0", "<ScoredEvent><Name>Hypopnea</Name><Start>-1</Start></ScoredEvent>"),
         "[s.xml]: scored event 1 (\"Hypopnea\"): the start \"-1\" is no number of seconds"},
        {Study("30", "0",
               "<ScoredEvent><Name>Hypopnea</Name><Start>1</Start><Duration>1e3</Duration></ScoredEvent>"),
         "[s.xml]: scored event 1 (\"Hypopnea\"): the duration \"1e3\" is no number of seconds"},
    };
    for (const auto& c : cases) {
        try {
            ReadProfusionAnnotations("s.xml", c.Text);
            // Reached only when nothing was thrown; it records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << c.Message;
        } catch (const EAnnotationImport& e) {
            // rfind from position 0 matches only at the start, so a message may continue with
            // further detail.
            EXPECT_EQ(e.Message().rfind(c.Message, 0), 0u) << e.Message();
        }
    }
}

} // namespace
} // namespace hypnova
