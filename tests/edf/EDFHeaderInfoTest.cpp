/*
 * Feeds hand-built header text into the EDF and EDF+ info classes and checks which fields they
 * accept, how they word a refusal, and what they read and write back. The helpers put ten strings
 * into a raw record by index; a test alters one field, loads the record into an info object and
 * asks for validity and parsed values. Strict and lax checking, and the plain and plus formats,
 * change the answer for the same bytes, so each case names its mode. Later tests reuse one object
 * for several loads, so its mode and earlier settings carry over from step to step.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "edf/EDF.h"

namespace hypnova {
namespace {

// The defaults make a record that agrees with itself: 768 header bytes are 256 for the fixed part
// plus 256 for each of 2 signals. A test that changes the signal count or the header bytes alone
// breaks that match.
TEDFFileInfoRaw FileRaw(const std::string& AStartDate = "05.03.08",
                        const std::string& AStartTime = "22.15.03", const std::string& AHeaderBytes = "768",
                        const std::string& ARecords = "10", const std::string& ADuration = "30",
                        const std::string& ASignals = "2", const std::string& AReserved = "") {
    TEDFFileInfoRaw raw;
    // The position in this array is the field index given to SetField. The reserved text is the
    // last parameter yet sits at index 6, before the record count, so reordering the array would
    // put texts into the wrong fields.
    const std::string fields[] = {"0",        "X F X X",    "Startdate X X X X", AStartDate,
                                  AStartTime, AHeaderBytes, AReserved,           ARecords,
                                  ADuration,  ASignals};
    for (size_t i = 0; i < 10; ++i)
        raw.SetField(i, fields[i]);
    return raw;
}

// The record comes in by value, so the caller's copy stays as it was. This reaches fields that
// FileRaw has no parameter for, such as the version and the patient.
TEDFFileInfoRaw WithField(TEDFFileInfoRaw ARaw, size_t AField, const std::string& AText) {
    ARaw.SetField(AField, AText);
    return ARaw;
}

// Each field's rule, and in words why a field breaks it.
TEST(EDFFileInfoTest, FixedPartFieldRules) {
    // Only the plus variant is given an owner; the plain one is built with a null pointer. It is
    // declared ahead of the loop so that it outlives each info object that points to it.
    TEDFplusFile owner;
    // Several rows come in pairs that differ in one setting. A record count of " 10" is refused in
    // strict mode and taken in lax mode, whereas "12a" is refused even in lax mode. A duration of
    // 0 is refused for plain EDF and valid for EDF+, where only values below 0 are wrong. The
    // dates "1.2.08" and " 5. 3.08" pass only when plain EDF is checked laxly.
    const struct {
        const char* Name;
        bool PlusFormat;
        bool Strict;
        TEDFFileInfoRaw Raw;
        // The one field that is asked about. Other fields of the same record may be invalid
        // without failing the row: the default record has an empty reserved field, which EDF+
        // refuses.
        size_t Field;
        const char* Problem; // empty: valid
    } cases[] = {
        {"version 0 padded", false, true, WithField(FileRaw(), fiVersion, "0       "), fiVersion, ""},
        {"version 1", false, true, WithField(FileRaw(), fiVersion, "1"), fiVersion, R"("1" is not "0")"},
        {"version 00", false, true, WithField(FileRaw(), fiVersion, "00"), fiVersion, R"("00" is not "0")"},
        {"header bytes 768, 2 signals", false, true, FileRaw(), fiHeaderbytes, ""},
        {"header bytes 512, 2 signals", false, true, FileRaw("05.03.08", "22.15.03", "512"), fiHeaderbytes,
         "512 does not match 2 signals, which take 768"},
        {"header bytes text", false, true, FileRaw("05.03.08", "22.15.03", "7x8"), fiHeaderbytes,
         R"("7x8" is not a whole number)"},
        {"records -1", false, true, FileRaw("05.03.08", "22.15.03", "768", "-1"), fiNrdatarecords, ""},
        {"records -2", false, true, FileRaw("05.03.08", "22.15.03", "768", "-2"), fiNrdatarecords,
         "-2 is below -1"},
        {"records 12a", false, false, FileRaw("05.03.08", "22.15.03", "768", "12a"), fiNrdatarecords,
         R"("12a" is not a whole number)"},
        {"records not left-aligned", false, true, FileRaw("05.03.08", "22.15.03", "768", " 10"),
         fiNrdatarecords, R"(" 10" begins with a space)"},
        {"records not left-aligned, lax", false, false, FileRaw("05.03.08", "22.15.03", "768", " 10"),
         fiNrdatarecords, ""},
        {"duration 0, EDF", false, true, FileRaw("05.03.08", "22.15.03", "768", "10", "0"),
         fiSampleRecduration, "0 is not above 0"},
        {"duration 0, EDF+", true, true, FileRaw("05.03.08", "22.15.03", "768", "10", "0", "2", "EDF+C"),
         fiSampleRecduration, ""},
        {"duration -1, EDF+", true, true, FileRaw("05.03.08", "22.15.03", "768", "10", "-1", "2", "EDF+C"),
         fiSampleRecduration, "-1 is below 0"},
        {"duration text", false, true, FileRaw("05.03.08", "22.15.03", "768", "10", "x"), fiSampleRecduration,
         R"("x" is not a number)"},
        {"duration with a trailing point", true, true,
         FileRaw("05.03.08", "22.15.03", "768", "10", "30.", "2", "EDF+C"), fiSampleRecduration, ""},
        {"signals text", false, true, FileRaw("05.03.08", "22.15.03", "768", "10", "30", "2x"), fiNrSignals,
         R"("2x" is not a whole number)"},
        {"spaced date, lax EDF", false, false, FileRaw(" 5. 3.08"), fiStartDate, ""},
        {"spaced date, strict EDF", false, true, FileRaw(" 5. 3.08"), fiStartDate,
         R"("5. 3.08" is not a date written dd.mm.yy)"},
        {"short date, lax EDF", false, false, FileRaw("1.2.08"), fiStartDate, ""},
        {"short date, EDF+", true, true, FileRaw("1.2.08"), fiStartDate,
         R"("1.2.08" is not a date written dd.mm.yy)"},
        {"bad time", false, true, FileRaw("05.03.08", "25.00.00"), fiStartTime,
         R"("25.00.00" is not a time written hh.mm.ss)"},
        {"reserved EDF+D", true, true, FileRaw("05.03.08", "22.15.03", "768", "10", "30", "2", "EDF+D"),
         fiReserved, ""},
        {"reserved edf+c", true, true, FileRaw("05.03.08", "22.15.03", "768", "10", "30", "2", "edf+c"),
         fiReserved, ""},
        {"reserved empty, EDF+", true, true, FileRaw(), fiReserved,
         R"("" does not begin with "EDF+C" or "EDF+D")"},
        // Read from a file, other characters than ASCII are taken (the file names them in its warning).
        {"reserved with byte 200", false, true,
         FileRaw("05.03.08", "22.15.03", "768", "10", "30", "2", "\xC3\x88"), fiReserved, ""},
        {"reserved with a tab", false, true, FileRaw("05.03.08", "22.15.03", "768", "10", "30", "2", "a\tb"),
         fiReserved, "holds a control character (byte 9)"},
        {"reserved with a tab, lax", false, false,
         FileRaw("05.03.08", "22.15.03", "768", "10", "30", "2", "a\tb"), fiReserved, ""},
        {"patient after a space", true, true, WithField(FileRaw(), fiPatient, " X X X X"), fiPatient,
         "begins with a space"},
    };
    for (const auto& c : cases) {
        // Held through the base class so that the same calls below check both formats.
        std::unique_ptr<TCustomEDFFileInfo> info;
        if (c.PlusFormat)
            info = std::make_unique<TEDFPlusFileInfo>(&owner);
        else
            info = std::make_unique<TEDFFileInfo>(nullptr);
        // The mode is chosen before the record goes in, so loading and checking run under the same
        // rules.
        info->InitStrictChecking(c.Strict);
        info->SetFileInfoRecord(c.Raw);
        // Validity and the problem text must agree: a field is valid exactly when its problem is
        // empty.
        EXPECT_EQ(info->GetFieldValid(c.Field), std::string(c.Problem).empty()) << c.Name;
        EXPECT_EQ(info->FieldProblem(c.Field), c.Problem) << c.Name;
    }
    // What this program writes stays ASCII: a value it sets is held to that.
    TEDFFileInfo written(nullptr);
    written.SetFileInfoRecord(FileRaw());
    // The same two bytes were accepted above when they arrived in a loaded record. Through the
    // setter they are refused, so the object has to know where the value came from.
    written.SetReservedText("\xC3\x88");
    EXPECT_EQ(written.FieldProblem(fiReserved), "holds a character outside printable ASCII");
    // A good value clears the earlier refusal; no new load is needed.
    written.SetReservedText("plain");
    EXPECT_TRUE(written.GetFieldValid(fiReserved));
    EXPECT_EQ(written.FieldProblem(fiReserved), "");
}

TEST(EDFFileInfoTest, DatesTimesAndContinuity) {
    TEDFplusFile owner;
    // Two-digit years turn over between 84 and 85: "85" is read as 1985 and "84" as 2084. The last
    // two rows leave out the leading zeros, which needs lax checking.
    const struct {
        const char* Date;
        bool Lax;
        TDateTime Expected;
    } dates[] = {{"05.03.85", false, EncodeDate(1985, 3, 5)},
                 {"05.03.84", false, EncodeDate(2084, 3, 5)},
                 {" 5. 3.08", true, EncodeDate(2008, 3, 5)},
                 {"1.2.08", true, EncodeDate(2008, 2, 1)}};
    for (const auto& d : dates) {
        TEDFFileInfo info(nullptr);
        info.InitStrictChecking(!d.Lax);
        info.SetFileInfoRecord(FileRaw(d.Date));
        EXPECT_TRUE(info.GetFieldValid(fiStartDate)) << d.Date;
        EXPECT_EQ(info.StartDate(), d.Expected) << d.Date;
        // A TDateTime counts days, with the time of day as the fraction, so date and time can
        // simply be added: 22:15:03 adds about 0.927.
        EXPECT_EQ(info.StartDateTime(), d.Expected + EncodeTime(22, 15, 3, 0)) << d.Date;
    }
    TEDFPlusFileInfo plus(&owner);
    plus.SetFileInfoRecord(FileRaw("05.03.08", "22.15.03", "768", "10", "30", "2", "EDF+D"));
    // EDF+D marks a recording with gaps, so its records cannot be taken as following each other
    // without a break.
    EXPECT_FALSE(plus.SignalDataIsContinuous());
    plus.SetFileInfoRecord(FileRaw("05.03.08", "22.15.03", "768", "10", "30", "2", "edf+c"));
    // Lower-case "edf+c" passes as a valid reserved field, but it does not count as continuous.
    // Setting the flag writes the upper-case form, and only then does the question answer true.
    EXPECT_FALSE(plus.SignalDataIsContinuous());
    plus.SetSignalDataIsContinuousValue(true);
    EXPECT_EQ(plus.Reserved(), "EDF+C");
    EXPECT_TRUE(plus.SignalDataIsContinuous());
    EXPECT_EQ(owner.TAL().BlockDuration(), 30); // the record duration reaches the annotation list
    EXPECT_TRUE(plus.DataValid());
    // The record is rebuilt from the parsed values and not handed back as it was loaded. That
    // shows in the recording field: it went in as "Startdate X X X X" and comes out with the date
    // of the start date field, 05.03.08, filled in as 05-MAR-2008.
    const TEDFFileInfoRaw rebuilt = plus.FileInfoRecord();
    EXPECT_EQ(rebuilt.Startdate(), "05.03.08");
    EXPECT_EQ(rebuilt.Starttime(), "22.15.03");
    EXPECT_EQ(rebuilt.Headerbytes(), "768");
    EXPECT_EQ(rebuilt.Recording(), "Startdate 05-MAR-2008 X X X");

    plus.SetReadOnly(true);
    try {
        // The version is already "0", so even a value that changes nothing is refused on a
        // read-only file.
        plus.SetVersion("0");
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.FixedText(), "File is readonly");
    }
    // The read-only state is lifted first; otherwise its assertion could hide the exception that
    // is wanted next.
    plus.SetReadOnly(false);
    plus.SetDataExists(true);
    // The number of signals decides the header size and the layout of each data record, so it is
    // locked once data exists.
    EXPECT_THROW(plus.SetNrSignals(5), EDataFileDataExists);
}

TEST(EDFFileInfoTest, PatientAndRecordingSubfields) {
    TEDFPatientInfo patient;
    // Four subfields separated by spaces: identification, sex, birth date and name. An underscore
    // stands for a space within a subfield, so "A_B" is read as "A B" and written back as "A_B".
    patient.SetAsString("P-0001 F 02-MAY-1951 A_B");
    EXPECT_EQ(patient.ID, "P-0001");
    EXPECT_EQ(patient.Gender, 'F');
    EXPECT_EQ(patient.BirthDate, EncodeDate(1951, 5, 2));
    EXPECT_EQ(patient.Name, "A B");
    EXPECT_EQ(patient.OtherInfo, "");
    // The space before the further information is written even when that part is empty, so the
    // text does not come back exactly as it was given.
    EXPECT_EQ(patient.AsString(), "P-0001 F 02-MAY-1951 A_B ");
    // A lower-case "x" means unknown just as "X" does, and "m" is raised to 'M'. 31 February does
    // not exist, so the birth date becomes NaN and the rest of the text is still read. The double
    // space in the further information is kept.
    patient.SetAsString("x m 31-feb-2000 X more  info");
    EXPECT_EQ(patient.ID, "");
    EXPECT_EQ(patient.Gender, 'M');
    EXPECT_TRUE(std::isnan(patient.BirthDate));
    EXPECT_EQ(patient.Name, "");
    EXPECT_EQ(patient.OtherInfo, "more  info");
    patient.SetSpaceReplaceChar('-');
    // An unknown name stays empty under the new replacement character.
    EXPECT_EQ(patient.Name, "");
    // Subfields missing at the end are unknown; how many there were is kept (a device writes "M X X").
    const std::pair<const char*, int32_t> patients[] = {
        {"M X X", 3}, {"P-0001 F 02-MAY-1951 A_B", 4}, {"X F X X more", 4}, {"", 0}};
    for (const auto& [text, subfields] : patients) {
        // One object takes all four texts in turn, so each call has to replace the count of the
        // call before. "X F X X more" counts 4, because text after the name is no subfield.
        patient.SetAsString(text);
        EXPECT_EQ(patient.Subfields(), subfields) << text;
    }
    EXPECT_EQ(patient.Name, "");
    // Subfields are read by position alone. "M" comes first and so is the identification, even
    // though it looks like a sex; the sex is then the first X, which is unknown.
    patient.SetAsString("M X X");
    EXPECT_EQ(patient.ID, "M");
    EXPECT_EQ(patient.Gender, '\0');
    EXPECT_TRUE(std::isnan(patient.BirthDate));

    TEDFRecordingInfo recording;
    recording.SetAsString("Startdate X X X X");
    EXPECT_TRUE(std::isnan(recording.StartDate));
    // Joining the four texts checks with one comparison that each of them is empty.
    EXPECT_EQ(recording.AdministrationCode + recording.Investigator + recording.Equipment +
                  recording.OtherInfo,
              "");
    // The leading keyword is recognised in lower case as well. What follows the equipment is the
    // further information, with its spaces kept.
    recording.SetAsString("startdate 21-OCT-2008 PSG_0123 Dr_X Embla note here");
    EXPECT_EQ(recording.StartDate, EncodeDate(2008, 10, 21));
    EXPECT_EQ(recording.AdministrationCode, "PSG 0123");
    EXPECT_EQ(recording.Investigator, "Dr X");
    EXPECT_EQ(recording.Equipment, "Embla");
    EXPECT_EQ(recording.OtherInfo, "note here");
    // Without the leading keyword the text has no subfields: it goes whole into the further
    // information, the date stays unknown and the count is 0.
    recording.SetAsString("Lab recording SleepScoring=AASM2007");
    EXPECT_EQ(recording.OtherInfo, "Lab recording SleepScoring=AASM2007");
    EXPECT_TRUE(std::isnan(recording.StartDate));
    EXPECT_EQ(recording.Subfields(), 0);
    // The keyword itself counts as a subfield, so a date and two more make 4. Text after the fifth
    // is not counted.
    const std::pair<const char*, int32_t> recordings[] = {
        {"Startdate 06-FEB-2018 X X", 4}, {"Startdate X X X X", 5}, {"Startdate X X X X more", 5}};
    for (const auto& [text, subfields] : recordings) {
        recording.SetAsString(text);
        EXPECT_EQ(recording.Subfields(), subfields) << text;
    }
}

TEST(EDFFileInfoTest, RealFieldText) {
    // Numbers in an EDF header have eight characters. One third is therefore cut to "0.333333",
    // and 123456789, with nine digits, falls back to "1.2346E8", which gives up digits but keeps
    // the size. 12345678 just fits and stays exact.
    const struct {
        long double Value;
        const char* Text;
    } cases[] = {{1.0L / 3, "0.333333"}, {30, "30"},
                 {-32767, "-32767"},     {0.5, "0.5"},
                 {12345678, "12345678"}, {123456789, "1.2346E8"},
                 {-0.00125L, "-0.00125"}};
    for (const auto& c : cases)
        EXPECT_EQ(HeaderRealToText(c.Value, '.'), c.Text);
    EXPECT_EQ(HeaderRealToText(2.5, ','), "2,5");
    try {
        // This value is refused with an exception and not written in a cut form, so a caller that
        // writes header numbers has to expect EConvertError.
        HeaderRealToText(-1.25e-100L, '.');
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "String exceeds max string length");
    }
}

TEDFSignalInfoRaw SignalRaw(const std::string& ALabel, const std::string& ADim, const std::string& APhysiMin,
                            const std::string& APhysiMax, const std::string& ADigiMin,
                            const std::string& ADigiMax, const std::string& APrefilter = "",
                            const std::string& ASamples = "10") {
    TEDFSignalInfoRaw raw;
    // Position is the field index here as well. Indexes 1 and 9 have no parameter and stay empty.
    const std::string fields[] = {ALabel,   "",       ADim,       APhysiMin, APhysiMax,
                                  ADigiMin, ADigiMax, APrefilter, ASamples,  ""};
    for (size_t i = 0; i < 10; ++i)
        raw.SetField(i, fields[i]);
    return raw;
}

TEST(EDFSignalInfoTest, FieldsCalibrationAndConventions) {
    TEDFSignalInfo signal(nullptr);
    // The calibration is a straight line through two points: digital -32768 is -500 uV and 32767
    // is 500 uV. One digital step is thus 1000/65535, about 0.01526 uV.
    signal.SetSignalInfoRecord(SignalRaw("EEG C3-A2", "uV", "-500", "500", "-32768", "32767"));
    EXPECT_TRUE(signal.DataValid());
    EXPECT_TRUE(signal.Calibrated());
    EXPECT_DOUBLE_EQ(signal.DigiToPhysi(-32768), -500);
    EXPECT_DOUBLE_EQ(signal.DigiToPhysi(32767), 500);
    EXPECT_EQ(signal.PhysiToDigi(500), 32767);
    // A value far out of range is held at the largest 32-bit integer and not at the digital
    // maximum of 32767, so a caller storing 16-bit samples has to limit the result itself.
    EXPECT_EQ(signal.PhysiToDigi(1e12), 2147483647);
    EXPECT_EQ(signal.PhysiToDigi(-500), -32768);

    // With both digital limits at 100 the scale would be 1000 divided by 0. Both fields are marked
    // invalid, since neither one alone is to blame.
    signal.SetSignalInfoRecord(SignalRaw("EEG", "uV", "-500", "500", "100", "100"));
    EXPECT_FALSE(signal.GetFieldValid(siDigiMin));
    EXPECT_FALSE(signal.GetFieldValid(siDigiMax));
    EXPECT_FALSE(signal.Calibrated());
    try {
        // Conversion without a calibration throws, so no made-up physical value can slip into a
        // caller's data.
        signal.DigiToPhysi(1);
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Signal is not calibrated.");
    }

    signal.SetSignalInfoRecord(SignalRaw("EEG", "uV", "-500", " 500", "-100", "100"));
    EXPECT_FALSE(signal.GetFieldValid(siPhysiMax));
    // Changing the mode alters the verdict on the text already loaded; the record is not set
    // again. The object stays lax for the next record too.
    signal.SetStrictChecking(false);
    EXPECT_TRUE(signal.GetFieldValid(siPhysiMax));
    signal.SetSignalInfoRecord(SignalRaw("EEG", "uV", "-500", "500", "-100.0", "100"));
    EXPECT_TRUE(signal.GetFieldValid(siDigiMin)); // lax: a whole real number is accepted

    TEDFPlusSignalInfo logFloat(nullptr);
    // A logarithmic signal stores "Filtered" as its dimension and hides the true unit in the
    // prefilter text. From there come the unit uV, the smallest value 0.01 and the step 0.005,
    // each padded with spaces to eight characters.
    logFloat.SetSignalInfoRecord(SignalRaw("Resp flow", "Filtered", "-32767", "32767", "-32767", "32767",
                                           "sign*LN[sign*(uV      )/(0.01    )]/(0.005   )"));
    ASSERT_TRUE(logFloat.IsLogFloat());
    EXPECT_EQ(logFloat.PhysiDim(), "uV");
    EXPECT_EQ(logFloat.StoredPhysiDim(), "Filtered");
    EXPECT_DOUBLE_EQ(logFloat.LogFloat_Ymin(), 0.01);
    EXPECT_DOUBLE_EQ(logFloat.LogFloat_a(), 0.005);
    EXPECT_FALSE(logFloat.IsAnnotationSignal());

    TEDFPlusSignalInfo annotations(nullptr);
    // An annotation signal is known by its label together with an empty dimension. The same label
    // with "uV" below is an ordinary signal.
    annotations.SetSignalInfoRecord(SignalRaw("EDF Annotations", "", "0", "1", "-32768", "32767"));
    EXPECT_TRUE(annotations.IsAnnotationSignal());
    annotations.SetSignalInfoRecord(SignalRaw("EDF Annotations ", "", "0", "1", "-32768", "32767"));
    EXPECT_TRUE(annotations.IsAnnotationSignal()); // stored right-trimmed
    annotations.SetSignalInfoRecord(SignalRaw("EDF Annotations", "uV", "0", "1", "-32768", "32767"));
    EXPECT_FALSE(annotations.IsAnnotationSignal());

    TEDFSignalInfoRaw rebuilt;
    // Rebuilding gives the stored "Filtered" and not the unit taken from the prefilter. Writing
    // "uV" here would make the signal lose its logarithmic marking when read again.
    ASSERT_TRUE(logFloat.SignalInfoRecord(rebuilt));
    EXPECT_EQ(rebuilt.PhysiDim(), "Filtered");
    EXPECT_EQ(rebuilt.DigiMin(), "-32767");
}

} // namespace
} // namespace hypnova
