/*
 * Checks the annotation vocabulary from several sides: numeric values against texts, the groups'
 * filters, the sleep stage table, kinds of events and letter-case variants. A group answers in two
 * ways, by looking a text up in its value list and by giving a regular expression for finding
 * annotations, and the two are tested apart because they accept different texts. Expected values
 * are written out as literals, so a changed code or text in the vocabulary shows up here. Only the
 * staging-rule test touches the disk, with EDF+ files in a temporary directory.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "annotations/EDFplusAnnotations.h"
#include "common/RegExpr.h"
#include "common/StrUtils.h"
#include "edf/EDF.h"
#include "edf/TAL.h"
#include "support/EDFFixtures.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

bool Selects(const TCustomEDFplusAnnotations& AGroup, const std::string& AText) {
    // The group's filter is run as a search would run it, so this can differ from ToValue:
    // "Unknown" is selected by the body position filter while its ToValue is -1.
    return TRegExprAnd(AGroup.RegExpr()).Match(AText);
}

TEST(AnnotationVocabularyTest, ValuesTextsAndGroups) {
    EXPECT_EQ(TCustomEDFplusAnnotations::ValueToStr(2011), "Desaturation");
    EXPECT_EQ(TCustomEDFplusAnnotations::ValueToStr(10207), "CPAP 7cm H2O");
    // The numbers next to valid ones matter most here. CPAP values are 10200 plus the pressure, so
    // 10207 reads 7cm, but 10201, 10203 and 10217 name no pressure in the vocabulary and must
    // throw rather than yield a made-up text.
    for (const int32_t invalid : {3001, 10201, 10203, 10217, -1, 11}) {
        try {
            TCustomEDFplusAnnotations::ValueToStr(invalid);
            ADD_FAILURE() << invalid;
        } catch (const EEDFplusAnnotations& e) {
            EXPECT_EQ(e.Message(), "Invalid annotation value");
        }
    }
    const auto& all = TEDFplusAllSleepAnnotations::Group();
    EXPECT_EQ(all.ToValue("sleep stage w"), 1000);
    // Letter case is ignored, but the length is not: a trailing blank, a bare prefix and the empty
    // text all give -1.
    EXPECT_EQ(all.ToValue("Sleep stage W "), -1);
    EXPECT_EQ(all.ToValue("Sleep stage "), -1);
    EXPECT_EQ(all.ToValue(""), -1);
    // Every text of a group, in any letter case, is its own value.
    const auto& apneas = TEDFplusApneaAnnotations::Group();
    const std::vector<std::string> texts = apneas.Annotations();
    for (size_t i = 0; i < texts.size(); ++i) {
        // Annotations() and AnnotationsIdx() run in parallel, so entry i of one has to belong to
        // entry i of the other.
        EXPECT_EQ(apneas.ToValue(UpperCase(texts[i])), apneas.AnnotationsIdx()[i]) << texts[i];
        // A known text followed by 80 more characters must fail, which rules out a lookup that
        // compares just the beginning or cuts long input.
        EXPECT_EQ(apneas.ToValue(texts[i] + std::string(80, 'x')), -1) << texts[i];
    }
    // A lookup stays within its own group: N1 is a stage of the AASM rules, so the R&K group does
    // not know it although the group of all sleep stages does.
    EXPECT_EQ(TEDFplusRKSleepAnnotations::Group().ToValue("Sleep stage N1"), -1);
    EXPECT_EQ(TEDFplusBodyPosAnnotations::Group().ToValue("Unknown"), -1);
    EXPECT_TRUE(Selects(TEDFplusBodyPosAnnotations::Group(), "Unknown"));
    EXPECT_EQ(TEDFplusSplitReportAnnotations::Group().ToValue("Split report"), -1);
    EXPECT_TRUE(Selects(TEDFplusSplitReportAnnotations::Group(), "Split report"));
    EXPECT_TRUE(Selects(TEDFplusSplitReportAnnotations::Group(), "!Split report"));
    const auto& ecg = TEDFplusECGAnnotations::Group();
    // The ECG filter is case-sensitive and spells these texts with capitals, while ToValue folds
    // the case. The same text can therefore have a value, here 5001, and still not be selected.
    EXPECT_FALSE(Selects(ecg, "WC tachycardia"));
    EXPECT_FALSE(Selects(ecg, "Atrial fibrillation"));
    EXPECT_TRUE(Selects(ecg, "Atrial Fibrillation"));
    EXPECT_EQ(ecg.ToValue("WC tachycardia"), 5001);
    EXPECT_EQ(ecg.ToValue("Atrial fibrillation"), 5005);
    EXPECT_EQ(TEDFplusExtendedAnnotations::Group().AnnotationsIdx().size(), 47u);
    EXPECT_EQ(TEDFplusCPAPpressureAnnotations::Group().AnnotationsIdx().size(), 14u);
    EXPECT_EQ(TEDFplusOtherRespirationAnnotations::Group().Annotations(),
              (std::vector<std::string>{"CS breathing", "Periodic breathing", "Hypoventilation"}));
    EXPECT_EQ(TEDFplusEEGArousalAnnotations::Group().RegExpr(), "^EEG arousal$");
    // This filter lets text follow the known part, unlike the arousal filter above, which is
    // closed by "$".
    EXPECT_TRUE(Selects(TEDFplusPatientReportsAnnotations::Group(), "Patient-reports No Dream, vivid"));
    EXPECT_TRUE(Selects(TEDFplusCPAPpressureAnnotations::Group(), "CPAP 12cm H2O"));
    EXPECT_FALSE(Selects(TEDFplusCPAPpressureAnnotations::Group(), "CPAP 17cm H2O"));
    EXPECT_TRUE(Selects(TEDFplusAASMSleepAnnotations::Group(), "Sleep stage ?"));
    EXPECT_FALSE(Selects(TEDFplusAASMSleepAnnotations::Group(), "Movement time"));
    // Every text of every group's value list is a known value.
    for (const TCustomEDFplusAnnotations* group : std::initializer_list<const TCustomEDFplusAnnotations*>{
             &TEDFplusApneaAnnotations::Group(), &TEDFplusNapAnnotations::Group(),
             &TEDFplusRWAAnnotations::Group(), &TEDFplusSnoringAnnotations::Group(),
             &TEDFplusDesaturationAnnotations::Group()})
        for (const std::string& text : group->Annotations())
            EXPECT_GE(group->ToValue(text), 0) << text;
}

// The one stage table, text by text: index, epoch letter, hypnogram row and label, and what a stage counts
// as. Written out here from the staging rules, not taken from the table.
TEST(AnnotationVocabularyTest, SleepStageTable) {
    // Index and hypnogram row are separate numberings: stage R has index 5 but row 2, between wake
    // and stage 1. The N texts share index, letter and row with their R&K counterparts, and N3
    // goes with 3, not 4.
    const struct {
        const char* Text;
        int32_t Index;
        char Letter;
        int32_t Row;
        const char* Label;
        bool Sleep, REM, NREM;
    } stages[] = {
        {"Sleep stage W", 0, 'W', 1, "W", false, false, false},
        {"Sleep stage 1", 1, '1', 3, "1", true, false, true},
        {"Sleep stage N1", 1, '1', 3, "1", true, false, true},
        {"Sleep stage 2", 2, '2', 4, "2", true, false, true},
        {"Sleep stage N2", 2, '2', 4, "2", true, false, true},
        {"Sleep stage 3", 3, '3', 5, "3", true, false, true},
        {"Sleep stage N3", 3, '3', 5, "3", true, false, true},
        {"Sleep stage 4", 4, '4', 6, "4", true, false, true},
        {"Sleep stage R", 5, 'R', 2, "R", true, true, false},
        {"Movement time", 6, 'M', 7, "M", false, false, false},
        {"Sleep stage ?", 7, '?', 0, "Unknown", false, false, false},
    };
    for (const auto& expected : stages) {
        const TAnnotationCode code = TEDFplusAllSleepAnnotations::Group().Code(expected.Text);
        const TSleepStage* stage = SleepStageOf(code);
        // Stops the test on a null stage, since the next checks read through the pointer.
        ASSERT_NE(stage, nullptr) << expected.Text;
        EXPECT_EQ(stage->Index, expected.Index) << expected.Text;
        // A second way to the index, from the bare number instead of the code, has to agree with
        // the table.
        EXPECT_EQ(SleepStageIndexOfValue(ValueOf(code)), expected.Index) << expected.Text;
        EXPECT_EQ(stage->Letter, expected.Letter) << expected.Text;
        EXPECT_EQ(stage->HypnogramRow, expected.Row) << expected.Text;
        EXPECT_STREQ(stage->HypnogramLabel, expected.Label) << expected.Text;
        EXPECT_EQ(stage->Sleep, expected.Sleep) << expected.Text;
        EXPECT_EQ(stage->REM, expected.REM) << expected.Text;
        EXPECT_EQ(stage->NREM, expected.NREM) << expected.Text;
        // Index, letter and row lead back to the same stage (the R&K code for N1 to N3).
        for (const TSleepStage* found :
             {SleepStageOfIndex(expected.Index), SleepStageOfLetter(expected.Letter),
              SleepStageOfHypnogramRow(expected.Row)})
            EXPECT_TRUE(found && found->Index == expected.Index && found->Letter == expected.Letter)
                << expected.Text;
    }
    EXPECT_EQ(SleepStageOf(acObstructiveApnea), nullptr);
    // A value that is no sleep stage yields a constant of its own, so callers can tell it from the
    // indexes 0 to 7.
    EXPECT_EQ(SleepStageIndexOfValue(ValueOf(acLightsOff)), kSleepStageIndexOutside);
    EXPECT_EQ(SleepStageOfLetter(' '), nullptr);
    // The rows in the table above run from 0 to 7; kHypnogramRows itself is already outside them.
    EXPECT_EQ(SleepStageOfHypnogramRow(kHypnogramRows), nullptr);
    // The codes keep the numbers stored files and results documents carry.
    EXPECT_EQ(ValueOf(acSleepStageW), 1000);
    EXPECT_EQ(ValueOf(acSleepStageN3), 1010);
    EXPECT_EQ(ValueOf(acObstructiveApnea), 2000);
    EXPECT_EQ(ValueOf(acSupine), 10105);
    // Apneas, hypopneas and the events arousals and limb movements go with.
    for (const auto& [text, apnea, hypopnea, window] :
         std::initializer_list<std::tuple<const char*, bool, bool, bool>>{
             {"Obstructive apnea", true, false, true},
             {"Central apnea", true, false, true},
             {"Mixed apnea", true, false, true},
             {"Apnea", true, false, true},
             {"Obstructive hypopnea", false, true, false},
             {"Central hypopnea", false, true, false},
             {"Hypopnea", false, true, true},
             {"RERA", false, false, false}}) {
        const TAnnotationCode code = TEDFplusApneaAnnotations::Group().Code(text);
        EXPECT_EQ(IsApnea(code), apnea) << text;
        EXPECT_EQ(IsHypopnea(code), hypopnea) << text;
        // The window cannot be derived from the two checks before it: a plain "Hypopnea" opens
        // one, an obstructive or central hypopnea does not.
        EXPECT_EQ(OpensRespiratoryWindow(code), window) << text;
    }
}

TEST(AnnotationVocabularyTest, Kinds) {
    // Kinds do not follow from how close two numbers are: 10200 and 10216 belong together, 2008
    // and 2009 do not, and 0 goes with 1 while 1 does not go with 2.
    const struct {
        int32_t A;
        int32_t B;
        bool Same;
    } cases[] = {{1001, 1009, true}, {5006, 5007, false}, {2008, 2009, false}, {10200, 10216, true},
                 {2011, 2011, true}, {0, 1, true},        {1, 2, false},       {6003, 6002, false}};
    for (const auto& c : cases)
        EXPECT_EQ(TCustomEDFplusAnnotations::SameKind(c.A, c.B), c.Same) << c.A << " " << c.B;
    EXPECT_TRUE(TEDFplusAllSleepAnnotations::Group().SameKind("Sleep stage 2", "Sleep stage N3"));
    EXPECT_TRUE(TEDFplusLMAnnotations::Group().SameKind("limb movement"));
    EXPECT_FALSE(TEDFplusLMAnnotations::Group().SameKind("Limb movement@@EMG RAT")); // the caller strips it
}

TEST(AnnotationVocabularyTest, StagingRuleAndExistence) {
    test::TTempDir dir;
    const struct {
        const char* Recording;
        TSleepStagingMode Expected;
    } cases[] = {{"Lab SleepScoring=AASM2007 SleepScoring=R&K", ssmRK},
                 {"sleepscoring=aasm2007", ssmAASM2007},
                 {"nothing here", ssmRK}};
    for (const auto& c : cases) {
        TEDFplusFile file;
        file.SetFileName(dir.File("s.edf"));
        file.CreateNewFile(1, true);
        // The rule is read from the free text of the recording field. The fallback passed below is
        // ssmRK, so the second row shows the field overriding it, and in lower case too.
        file.FileInfo().SetRecordingOtherInfo(c.Recording);
        EXPECT_EQ(GetSleepStagingMode(&file, ssmRK), c.Expected) << c.Recording;
        // Closed before the next pass, which creates a file under the same name.
        file.SetActive(false);
    }
    // Without a file there is no field to read, and the caller's fallback comes back.
    EXPECT_EQ(GetSleepStagingMode(nullptr, ssmAASM2007), ssmAASM2007);

    test::TFixtureRecording fixture;
    fixture.Annotations = {{1, 0, "CPAP 8cm H2O"}, {2, 3, "Obstructive apnea"}};
    test::WriteEDFPlusFile(dir.File("a.edf"), fixture);
    TEDFplusFile file;
    file.SetFileName(dir.File("a.edf"));
    file.SetOpenReadOnly(true);
    // Set before the file is opened, because with this mode the opening itself reads the
    // annotations that the searches below go through.
    file.SetPrereadTALS(prOnOpenFile);
    file.SetActive(true);
    const std::string cpap = TEDFplusCPAPpressureAnnotations::Group().RegExpr();
    EXPECT_TRUE(AnnotationExists(file.TAL(), cpap, true));
    // With false the question is turned round: is there an annotation the expression does not
    // match?
    EXPECT_TRUE(AnnotationExists(file.TAL(), cpap, false)); // the apnea does not match
    EXPECT_FALSE(AnnotationExists(file.TAL(), TEDFplusSnoringAnnotations::Group().RegExpr(), true));
    // The search starts 1.5 s into the file. The CPAP annotation at 1 s lies before that, and the
    // apnea at 2 s does not match, so nothing is found.
    const IHPDateTime afterCPAP = CopyHPDateTime(file.TAL().FileStartDateTime(), 1.5L);
    EXPECT_FALSE(AnnotationExists(file.TAL(), cpap, true, afterCPAP));
}

TEST(AnnotationVocabularyTest, LetterCaseVariantsAndTheirStandardTexts) {
    // One object serves all the texts, and each text is asked twice in a row, so an answer it may
    // have kept from the first time must equal the first.
    TLetterCaseTest test;
    const struct {
        const char* Text;
        const char* Standard; // "" for a text that is no such variant
    } cases[] = {
        {"Central Apnea", "Central apnea"},
        {"Obstructive Apnea", "Obstructive apnea"},
        {"sleep stage n2", "Sleep stage N2"},
        {"WC tachycardia", "WC Tachycardia"}, // the ECG filter's capital, not the value text's
        {"LIMB MOVEMENT", "Limb movement"},
        {"Central apnea", ""}, // as the filters write them: analysed
        {"Sleep stage N2", ""},
        {"WC Tachycardia", ""},
        {"Central apnoea", ""}, // no group value
        {"split report", ""},   // not an analysis filter
        {"Lights Off", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(test.StandardOf(c.Text), c.Standard) << c.Text;
        EXPECT_EQ(test.StandardOf(c.Text), c.Standard) << c.Text << " (judged again)";
    }
}

TEST(AnnotationVocabularyTest, VocabularyCodesAreExact) {
    EXPECT_EQ(VocabularyCode("Recording starts"), acRecordingStarts);
    // Pressure codes are counted from acCPAPOff, so 12cm is that value plus 12, without a named
    // constant.
    EXPECT_EQ(VocabularyCode("CPAP 12cm H2O"), static_cast<TAnnotationCode>(ValueOf(acCPAPOff) + 12));
    EXPECT_EQ(VocabularyCode("CPAP OFF"), acCPAPOff);
    EXPECT_EQ(VocabularyCode("Snoring"), acSnoring);
    // Unlike a group's ToValue, this lookup respects letter case: "Snoring" has a code, "snoring"
    // gives acNone.
    EXPECT_EQ(VocabularyCode("snoring"), acNone);
    EXPECT_EQ(VocabularyCode("CPAP 17cm H2O"), acNone);
}

} // namespace
} // namespace hypnova
