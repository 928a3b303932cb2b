/*
 * Turns the fixed-width text fields of an EDF or EDF+ header into typed values and back, and keeps
 * a validity flag and a problem text per field. SetFileInfoRecord runs the raw record through the
 * property setters, which store a value first and judge it afterwards with CheckField or
 * CheckText; FileInfoRecord goes the other way. Two shared flags guard the setters: FReadOnly
 * blocks changes and FDataExists blocks a change of the header's size, so code that reparses
 * lowers them for a while and puts them back. The plain and EDF+ classes differ in how they read
 * dates and record durations. The EDF+ one also works with its owner's annotation list, where the
 * onset of record 0 carries the fraction of a second the start time field cannot hold.
 */
#include "edf/EDFHeaderInfo.h"

#include <cmath>
#include <limits>

#include "applog/ApplicationLog.h"
#include "common/Format.h"
#include "common/RealMath.h"
#include "common/StrUtils.h"
#include "edf/EDFFile.h"

namespace hypnova {

namespace {

constexpr const char* kFileReadOnly = "File is readonly";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// "dd?mm?yy": three two-digit numbers, with any one character (or exactly ASeparator) between them.
bool ParseTriple(const std::string& AText, char ASeparator, int& A, int& B, int& C) {
    // The shape alone is checked here; whether the numbers make a real date or time is left to
    // TryEncodeDate and TryEncodeTime.
    if (AText.size() != 8)
        return false;
    for (const size_t i : {0, 1, 3, 4, 6, 7})
        if (!IsDigit(AText[i]))
            return false;
    // With '\0' the two separators may be any characters and need not be equal, so "01-02.03"
    // passes.
    if (ASeparator != '\0' && (AText[2] != ASeparator || AText[5] != ASeparator))
        return false;
    A = (AText[0] - '0') * 10 + (AText[1] - '0');
    B = (AText[3] - '0') * 10 + (AText[4] - '0');
    C = (AText[6] - '0') * 10 + (AText[7] - '0');
    return true;
}

// Years 1985 to 2084.
int CenturyYear(int AYear) {
    // AYear comes from two digits, so it lies in 0 to 99: 84 gives 2084 and 85 gives 1985.
    return AYear < 85 ? 2000 + AYear : 1900 + AYear;
}

bool TryParseDate(const std::string& AText, char ASeparator, TDateTime& ADate) {
    int day = 0, month = 0, year = 0;
    return ParseTriple(AText, ASeparator, day, month, year) &&
           TryEncodeDate(CenturyYear(year), month, day, ADate);
}

bool TryParseTime(const std::string& AText, char ASeparator, TDateTime& ATime) {
    int hour = 0, minute = 0, second = 0;
    return ParseTriple(AText, ASeparator, hour, minute, second) &&
           TryEncodeTime(hour, minute, second, 0, ATime);
}

// The plain-EDF repairs: blanks become zeros, and single digits get their leading zero.
std::string RepairedDateTimeText(std::string AText) {
    // Blank separators turn into zeros as well: "01 02 03" becomes "01002003". That still parses,
    // because the callers pass '\0' as separator and positions 2 and 5 may then hold anything.
    for (char& c : AText)
        if (c == ' ')
            c = '0';
    // The first number must be padded before the second is looked at, since the insertion moves
    // the rest into place: "1.2.03" becomes "01.2.03" here and "01.02.03" in the next step. The
    // last number is not padded, so "01.02.3" stays too short and ParseTriple refuses it.
    if (AText.size() > 1 && !IsDigit(AText[1]))
        AText.insert(0, "0");
    if (AText.size() > 4 && !IsDigit(AText[4]))
        AText.insert(3, "0");
    return AText;
}

std::string DateFieldText(TDateTime AValue) {
    return FormatDateTimeLCID("dd.mm.yy", kLocaleEnglishUS, AValue);
}

std::string TimeFieldText(TDateTime AValue) {
    // In this pattern nn stands for the minutes, as mm is the month in DateFieldText.
    return FormatDateTimeLCID("hh.nn.ss", kLocaleEnglishUS, AValue);
}

} // namespace

// --- raw records -----------------------------------------------------------------------------------------

template <const std::array<size_t, 10>& Widths>
void THeaderRawRecord<Widths>::SetField(size_t AIndex, const std::string& AValue) {
    // The text is cut to the width of the field by Utf8Left, and at() throws std::out_of_range for
    // an index past the last field.
    FFields.at(AIndex) = Utf8Left(AValue, Widths.at(AIndex));
}

// SetField is defined in this source file, so other units can link to it only for the width tables
// instantiated here; a new table needs its own line.
template class THeaderRawRecord<kFileInfoWidths>;
template class THeaderRawRecord<kSignalInfoWidths>;

// Gives up digits until the text fits the 8 characters of a header field. 1/3 is "0.33333333" with
// 8 digits (10 characters), "0.3333333" with 7 (9 characters) and "0.333333" with 6, which fits.
// The rounding is silent, so the value read back may differ slightly; EConvertError comes when
// even 2 digits are too long.
std::string HeaderRealToText(long double AValue, char ADecimalSeparator) {
    TFormatSettings settings = EnglishUSFormatSettings();
    settings.DecimalSeparator = ADecimalSeparator ? ADecimalSeparator : '.';
    for (int precision = 8; precision >= 2; --precision) {
        const std::string text = FloatToStrF(AValue, TFloatFormat::ffGeneral, precision, 0, settings);
        if (text.size() <= 8)
            return text;
    }
    throw EConvertError("String exceeds max string length");
}

// Blanks at the end do not matter, and a wholly blank text counts as left-aligned because both
// sides trim to an empty string.
bool IsLeftAligned(const std::string& AText) {
    return TrimRight(AText) == Trim(AText);
}

// --- TCustomEDFFileHeaderInfo ----------------------------------------------------------------------------

TCustomEDFFileHeaderInfo::TCustomEDFFileHeaderInfo(TCustomBaseEDFFile* AOwner) : FOwner(AOwner) {}

bool TCustomEDFFileHeaderInfo::GetFieldValid(size_t AIndex) const {
    HP_ASSERT(AIndex < FFieldValid.size(), kAssertIndexOutOfRange);
    return FFieldValid[AIndex];
}

bool TCustomEDFFileHeaderInfo::DataValid() const {
    for (size_t i = 0; i < FFieldValid.size(); ++i)
        if (!GetFieldValid(i))
            return false;
    return true;
}

// Judges the raw text anew. Both guards are lowered first, because the setters refuse a read-only
// header and a changed header size once data exists; they are put back on the exception path too,
// or a failed check would leave the header writable.
void TCustomEDFFileHeaderInfo::ReCheck() {
    const bool dataExists = FDataExists;
    const bool readOnly = FReadOnly;
    FDataExists = false;
    FReadOnly = false;
    try {
        ReApplyRaw();
    } catch (...) {
        FDataExists = dataExists;
        FReadOnly = readOnly;
        throw;
    }
    FDataExists = dataExists;
    FReadOnly = readOnly;
}

void TCustomEDFFileHeaderInfo::SetStrictChecking(bool AValue) {
    FStrictChecking = AValue;
    // The verdicts stored so far were reached under the former setting, so they have to be reached
    // again.
    ReCheck();
}

void TCustomEDFFileHeaderInfo::CheckWritable() const {
    HP_ASSERT(!FReadOnly, kFileReadOnly);
}

// Returns the first problem found, or an empty string when the text is acceptable; without strict
// checking any text is.
std::string TCustomEDFFileHeaderInfo::TextProblem(const std::string& AValue) const {
    if (!FStrictChecking)
        return {};
    // A blank field is an empty value, not one that begins with a space.
    if (!AValue.empty() && AValue[0] == ' ' && !TrimRight(AValue).empty())
        return "begins with a space";
    for (const char c : AValue) {
        // char may be signed, and then a byte above 127 would be negative and be taken for a
        // control character below 32.
        const auto code = static_cast<unsigned char>(c);
        if (code < 32 || code == 127)
            return Format("holds a control character (byte %d)", {static_cast<int>(code)});
        // A byte above 127 is tolerated while a raw header is being read, so a file with accented
        // letters can still be opened, but a value set by the program must keep to ASCII.
        if (code > 127 && !FReadingRaw)
            return "holds a character outside printable ASCII";
    }
    return {};
}

void TCustomEDFFileHeaderInfo::CheckText(size_t AIndex, const std::string& AValue) {
    const std::string problem = TextProblem(AValue);
    CheckField(AIndex, problem.empty(), [&] { return problem; });
}

std::string TCustomEDFFileHeaderInfo::Quoted(const std::string& AText) {
    return "\"" + TrimRight(AText) + "\"";
}

// Used before a parse, so that no verdict or problem text of the previous header outlives it.
void TCustomEDFFileHeaderInfo::InvalidateAll() {
    FFieldValid.fill(false);
    FFieldProblem.fill(std::string());
}

// Reads with the separators set for this file, whatever the system's locale; a decimal separator
// of '\0' means a point.
bool TCustomEDFFileHeaderInfo::TryParseReal(const std::string& AText, long double& AValue) const {
    TFormatSettings settings = EnglishUSFormatSettings();
    settings.DecimalSeparator = FDecimalSeparator ? FDecimalSeparator : '.';
    settings.ThousandSeparator = FThousandSeparator;
    return TryStrToFloat(Trim(AText), AValue, settings);
}

void TCustomEDFFileHeaderInfo::ChangeReal(long double& AField, long double AValue) {
    // The tolerant comparison keeps rounding noise from marking the header as modified. The second
    // test makes a change between NaN and a number count, however the comparison treats NaN.
    if (!SameValueTolerant(AField, AValue) || std::isnan(AField) != std::isnan(AValue)) {
        AField = AValue;
        FModified = true;
    }
}

// --- TCustomEDFFileInfo ----------------------------------------------------------------------------------

TCustomEDFFileInfo::TCustomEDFFileInfo(TCustomBaseEDFFile* AOwner) : TCustomEDFFileHeaderInfo(AOwner) {
    // These free-text fields may be blank, so they are valid before anything is set.
    FFieldValid[fiPatient] = true;
    FFieldValid[fiRecording] = true;
    FFieldValid[fiReserved] = true;
}

void TCustomEDFFileInfo::SetVersion(const std::string& AValue) {
    CheckWritable();
    Change(FVersion, TrimRight(AValue));
    // Blanks are trimmed at the end but not at the start: "0" followed by blanks passes, " 0" does
    // not.
    CheckField(fiVersion, FVersion == "0", [&] { return Quoted(FVersion) + " is not \"0\""; });
}

// The whole text and its parts are two views of one field. Here the text is split into
// FPatientInfo; the setters of single parts go the other way and rebuild the text in
// StorePatientText. Recording works the same way.
void TCustomEDFFileInfo::SetPatient(const std::string& AValue) {
    CheckWritable();
    Change(FPatient, TrimRight(AValue));
    FPatientInfo.SetAsString(FPatient);
    CheckText(fiPatient, AValue);
}

void TCustomEDFFileInfo::SetRecording(const std::string& AValue) {
    CheckWritable();
    Change(FRecording, TrimRight(AValue));
    FRecordingInfo.SetAsString(FRecording);
    CheckText(fiRecording, AValue);
}

void TCustomEDFFileInfo::StorePatientText() {
    const std::string text = TrimRight(FPatientInfo.AsString());
    Change(FPatient, text);
    CheckText(fiPatient, text);
}

void TCustomEDFFileInfo::StoreRecordingText() {
    const std::string text = TrimRight(FRecordingInfo.AsString());
    Change(FRecording, text);
    CheckText(fiRecording, text);
}

void TCustomEDFFileInfo::SetPatientId(const std::string& AValue) {
    CheckWritable();
    FPatientInfo.ID = AValue;
    StorePatientText();
}

void TCustomEDFFileInfo::SetPatientName(const std::string& AValue) {
    CheckWritable();
    FPatientInfo.Name = AValue;
    StorePatientText();
}

void TCustomEDFFileInfo::SetPatientGender(char AValue) {
    CheckWritable();
    FPatientInfo.Gender = AValue;
    StorePatientText();
}

void TCustomEDFFileInfo::SetPatientBirthDate(TDateTime AValue) {
    CheckWritable();
    // A birth date has no time of day, so 36526.75 is stored as 36526; NaN is passed on as it is.
    FPatientInfo.BirthDate = std::isnan(AValue) ? AValue : std::trunc(AValue);
    StorePatientText();
}

void TCustomEDFFileInfo::SetPatientOtherInfo(const std::string& AValue) {
    CheckWritable();
    FPatientInfo.OtherInfo = AValue;
    StorePatientText();
}

void TCustomEDFFileInfo::SetRecordingAdministrationCode(const std::string& AValue) {
    CheckWritable();
    FRecordingInfo.AdministrationCode = AValue;
    StoreRecordingText();
}

void TCustomEDFFileInfo::SetRecordingInvestigator(const std::string& AValue) {
    CheckWritable();
    FRecordingInfo.Investigator = AValue;
    StoreRecordingText();
}

void TCustomEDFFileInfo::SetRecordingEquipment(const std::string& AValue) {
    CheckWritable();
    FRecordingInfo.Equipment = AValue;
    StoreRecordingText();
}

void TCustomEDFFileInfo::SetRecordingOtherInfo(const std::string& AValue) {
    CheckWritable();
    FRecordingInfo.OtherInfo = AValue;
    StoreRecordingText();
}

void TCustomEDFFileInfo::SetRecordingStartDate(TDateTime AValue) {
    CheckWritable();
    FRecordingInfo.StartDate = std::isnan(AValue) ? AValue : std::trunc(AValue);
    StoreRecordingText();
    if (FFieldValid[fiRecording])
        UpdateStartDateTime();
}

// The combined value changes only when both halves are valid, so the date and the time can be set
// in either order; until then it keeps its former value.
void TCustomEDFFileInfo::UpdateStartDateTime() {
    if (FFieldValid[fiStartDate] && FFieldValid[fiStartTime])
        Change(FStartDateTime, FStartDate + FStartTime);
}

void TCustomEDFFileInfo::SetStartDate(TDateTime AValue) {
    CheckWritable();
    Change(FStartDate, std::trunc(AValue));
    CheckField(fiStartDate, AValue >= 0, [] { return "lies before 30 December 1899"; });
    UpdateStartDateTime();
}

void TCustomEDFFileInfo::SetStartTime(TDateTime AValue) {
    CheckWritable();
    // Keeps the fraction of the day: 36526.75 gives 0.75, which is 18:00.
    Change(FStartTime, AValue - std::trunc(AValue));
    CheckField(fiStartTime, AValue >= 0, [] { return "lies before 30 December 1899"; });
    UpdateStartDateTime();
}

void TCustomEDFFileInfo::SetStartDateTime(TDateTime AValue) {
    SetStartDate(AValue);
    SetStartTime(AValue);
    // UpdateStartDateTime does nothing while either half is invalid, so the combined value is
    // stored here as well.
    Change(FStartDateTime, AValue);
}

void TCustomEDFFileInfo::SetHeaderbytes(int32_t AValue) {
    CheckWritable();
    // The data records lie behind the header, so its size is fixed once they exist; setting the
    // same number again is accepted.
    if (FDataExists && AValue != FHeaderbytes)
        throw EDataFileDataExists(kDataFileDataExists);
    Change(FHeaderbytes, AValue);
    CheckField(fiHeaderbytes, AValue >= 0, [&] { return Format("%d is below 0", {AValue}); });
}

void TCustomEDFFileInfo::SetReserved(const std::string& AValue) {
    CheckWritable();
    Change(FReserved, TrimRight(AValue));
    CheckText(fiReserved, AValue);
}

void TCustomEDFFileInfo::SetNrdatarecords(int32_t AValue) {
    CheckWritable();
    AssignNrdatarecords(AValue);
}

// Unlike SetNrdatarecords this does not call CheckWritable, so the count can also be set in a
// read-only header. A blank raw field receives the number too, so a later parse of the raw record
// finds one there. -1 is valid and stands for a count that is not known yet.
void TCustomEDFFileInfo::AssignNrdatarecords(int32_t AValue) {
    if (Trim(FEDFFileInfoRaw.Nrdatarecords()).empty())
        FEDFFileInfoRaw.SetField(fiNrdatarecords, std::to_string(AValue));
    Change(FNrdatarecords, AValue);
    CheckField(fiNrdatarecords, AValue >= -1, [&] { return Format("%d is below -1", {AValue}); });
}

void TCustomEDFFileInfo::SetSampleRecduration(long double AValue) {
    CheckWritable();
    ChangeReal(FSampleRecduration, AValue);
    CheckField(fiSampleRecduration, AValue > 0, [&] { return FloatToStr(AValue) + " is not above 0"; });
}

void TCustomEDFFileInfo::SetNrSignals(int32_t AValue) {
    CheckWritable();
    if (FDataExists && AValue != FNrSignals)
        throw EDataFileDataExists(kDataFileDataExists);
    Change(FNrSignals, AValue);
    CheckField(fiNrSignals, AValue >= 0, [&] { return Format("%d is below 0", {AValue}); });
    // The fixed part takes 256 bytes and so does each signal: 3 signals give 1024. The product is
    // formed in 64 bits because it passes INT32_MAX from 8388607 signals on. With data present the
    // header size is left alone.
    const int64_t bytes = 256LL * (static_cast<int64_t>(AValue) + 1);
    if (bytes >= 0 && bytes <= INT32_MAX && !FDataExists)
        SetHeaderbytes(static_cast<int32_t>(bytes));
}

void TCustomEDFFileInfo::SetSignalDataIsContinuous(bool) {
    CheckWritable();
}

// The base class has no record onsets and stays at 0 whatever is passed; TEDFPlusFileInfo stores
// the value.
void TCustomEDFFileInfo::SetFirstDataBlockOnset(long double) {
    FFirstDataBlockOnset = 0;
}

void TCustomEDFFileInfo::SetHPStartDateTime(const IHPDateTime& AValue) {
    CheckWritable();
    // A null start becomes date-time 0, which is 30 December 1899.
    SetStartDateTime(AValue ? AValue->DateTime() : 0);
}

// Needs every field to be valid, else it throws. 960 records of 30 s are 28800 s, a third of a
// day, so the end lies 8 hours after the start.
TDateTime TCustomEDFFileInfo::GetEndDateTime() const {
    if (!DataValid())
        throw EDataFileFieldValue("Invalid field value(s)");
    return static_cast<TDateTime>(FStartDateTime + FNrdatarecords * FSampleRecduration / kSecsPerDay);
}

IHPDateTime TCustomEDFFileInfo::GetHPStartDateTime() const {
    return std::make_shared<THPDateTime>(FStartDateTime);
}

IHPDateTime TCustomEDFFileInfo::GetHPEndDateTime() const {
    return std::make_shared<THPDateTime>(GetEndDateTime());
}

void TCustomEDFFileInfo::SetFileInfoRecord(const TEDFFileInfoRaw& ARaw) {
    const TEDFFileInfoRaw raw = ARaw; // ARaw may be our own record
    FEDFFileInfoRaw.Assign(raw);
    InvalidateAll();
    const bool readOnly = FReadOnly;
    FReadOnly = false; // parsing stores values whatever the file mode
    const TRawParse parse(*this);

    SetVersion(raw.Version());
    SetPatient(raw.Patient());
    SetRecording(raw.Recording());
    const std::string dateText = Trim(raw.Startdate());
    const std::string timeText = Trim(raw.Starttime());
    auto notDate = [&] { return Quoted(dateText) + " is not a date written dd.mm.yy"; };
    auto notTime = [&] { return Quoted(timeText) + " is not a time written hh.mm.ss"; };
    // Which spellings pass depends on the class, as ParseStartDate and ParseStartTime are virtual:
    // plain EDF repairs the text first, EDF+ takes it as written.
    CheckField(fiStartDate, ParseStartDate(dateText), notDate);
    CheckField(fiStartTime, ParseStartTime(timeText), notTime);
    UpdateStartDateTime();
    // The inner lambda keeps a reference to the text, not a copy, so it must be called while that
    // text is alive.
    auto notWhole = [](const std::string& AText) {
        return [&AText] { return Quoted(AText) + " is not a whole number"; };
    };
    int32_t headerBytes = 0;
    const bool headerBytesRead = TryStrToInt(Trim(raw.Headerbytes()), headerBytes);
    if (headerBytesRead)
        SetHeaderbytes(headerBytes);
    SetReserved(raw.Reserved());
    int32_t records = 0;
    if (TryStrToInt(Trim(raw.Nrdatarecords()), records))
        SetNrdatarecords(records);
    else
        CheckField(fiNrdatarecords, false, notWhole(raw.Nrdatarecords()));
    long double duration = 0;
    if (TryParseReal(raw.SampleRecduration(), duration))
        SetSampleRecduration(duration);
    else
        CheckField(fiSampleRecduration, false,
                   [&] { return Quoted(raw.SampleRecduration()) + " is not a number"; });
    int32_t signals = 0;
    if (TryStrToInt(Trim(raw.NrSignals()), signals)) {
        // SetNrSignals would throw for a different count while data exists, so the flag is lowered
        // around the call.
        const bool dataExists = FDataExists;
        FDataExists = false;
        SetNrSignals(signals);
        FDataExists = dataExists;
        // With the flag down SetNrSignals has also replaced the header size by the calculated one.
        // The number read is put back: a header that says 768 for 3 signals keeps 768 and fails
        // the comparison with 1024 below.
        if (headerBytesRead)
            FHeaderbytes = headerBytes;
    } else {
        CheckField(fiNrSignals, false, notWhole(raw.NrSignals()));
    }
    // The header size is judged last because it depends on the number of signals.
    const int64_t expected = 256LL * (static_cast<int64_t>(FNrSignals) + 1);
    if (!headerBytesRead)
        CheckField(fiHeaderbytes, false, notWhole(raw.Headerbytes()));
    else if (!FFieldValid[fiNrSignals])
        InvalidateField(fiHeaderbytes, {}); // the number of signals is at fault
    else
        CheckField(fiHeaderbytes, expected == headerBytes, [&] {
            return Format("%d does not match %d signals, which take %d", {headerBytes, FNrSignals, expected});
        });
    // The values now match the raw record, so nothing needs writing; CopyFileInfoFrom sets the
    // flag again afterwards.
    FModified = false;

    if (FStrictChecking) {
        // The parsed values stay, but a text that passed only after repair is now refused: plain
        // EDF reads "1.2.03" as a date above, and strict checking rejects it for want of its
        // zeros.
        TDateTime value = 0;
        if (!TryParseDate(dateText, '.', value))
            CheckField(fiStartDate, false, notDate);
        if (!TryParseTime(timeText, '.', value))
            CheckField(fiStartTime, false, notTime);
        // The numbers were trimmed before parsing, so a leading blank has gone unnoticed until
        // here. Fields already invalid are skipped and keep their first reason.
        for (const size_t field : {fiNrdatarecords, fiSampleRecduration, fiNrSignals})
            if (FFieldValid[field] && !IsLeftAligned(raw.Field(field)))
                CheckField(field, false, [&] { return Quoted(raw.Field(field)) + " begins with a space"; });
    }
    FReadOnly = readOnly;
}

// Formats the current values; an invalid field is left as a new raw record has it. The header size
// is calculated from the number of signals instead of taken from FHeaderbytes.
TEDFFileInfoRaw TCustomEDFFileInfo::FileInfoRecord() const {
    TEDFFileInfoRaw raw;
    auto put = [&](size_t AIndex, const std::string& AText) {
        if (GetFieldValid(AIndex))
            raw.SetField(AIndex, AText);
    };
    put(fiVersion, FVersion);
    put(fiPatient, GetPatient());
    put(fiRecording, GetRecording());
    put(fiStartDate, DateFieldText(FStartDateTime));
    put(fiStartTime, TimeFieldText(FStartDateTime));
    if (GetFieldValid(fiNrSignals))
        put(fiHeaderbytes, std::to_string(256LL * (static_cast<int64_t>(FNrSignals) + 1)));
    put(fiReserved, FReserved);
    put(fiNrdatarecords, std::to_string(FNrdatarecords));
    try {
        // The text is made before put looks at the validity, so even an invalid duration can raise
        // the exception; the field is then left blank.
        put(fiSampleRecduration, HeaderRealToText(FSampleRecduration, FDecimalSeparator));
    } catch (const EConvertError&) {
        raw.SetField(fiSampleRecduration, "");
    }
    put(fiNrSignals, std::to_string(FNrSignals));
    return raw;
}

// Takes over the descriptive fields and the record duration, while the number of signals, the
// header size and the number of records stay this file's own, as they describe its layout.
void TCustomEDFFileInfo::CopyFileInfoFrom(const TEDFFileInfoRaw& ARaw) {
    CheckWritable();
    TEDFFileInfoRaw raw = ARaw;
    raw.SetField(fiNrSignals, std::to_string(FNrSignals));
    raw.SetField(fiHeaderbytes, std::to_string(FHeaderbytes));
    raw.SetField(fiNrdatarecords, std::to_string(FNrdatarecords));
    const bool dataExists = FDataExists;
    FDataExists = false;
    SetFileInfoRecord(raw);
    FDataExists = dataExists;
    FModified = true;
}

// --- plain EDF -------------------------------------------------------------------------------------------

TEDFFileInfo::TEDFFileInfo(TCustomBaseEDFFile* AOwner) : TCustomEDFFileInfo(AOwner) {}

// Any separator will do and single digits are padded, so "1/2/03" is 1 February 2003. On false
// from the parse the former start date is untouched.
bool TEDFFileInfo::ParseStartDate(const std::string& AText) {
    TDateTime date = 0;
    if (!TryParseDate(RepairedDateTimeText(AText), '\0', date))
        return false;
    SetStartDate(date);
    return FFieldValid[fiStartDate];
}

bool TEDFFileInfo::ParseStartTime(const std::string& AText) {
    TDateTime time = 0;
    if (!TryParseTime(RepairedDateTimeText(AText), '\0', time))
        return false;
    SetStartTime(time);
    return FFieldValid[fiStartTime];
}

// --- EDF+ ------------------------------------------------------------------------------------------------

TEDFPlusFileInfo::TEDFPlusFileInfo(TCustomBaseEDFFile* AOwner) : TCustomEDFFileInfo(AOwner) {
    // PlusOwner casts without a check, so the type of the owner must be established here.
    HP_ASSERT(dynamic_cast<TCustomEDFPlusFile*>(AOwner) != nullptr, kAssertInvalidParameters);
    FFieldValid[fiSampleRecduration] = true;
}

TCustomEDFPlusFile& TEDFPlusFileInfo::PlusOwner() const {
    return *static_cast<TCustomEDFPlusFile*>(FOwner);
}

// No repairs as in plain EDF: the text must have two digits per number and points between them.
bool TEDFPlusFileInfo::ParseStartDate(const std::string& AText) {
    TDateTime date = 0;
    if (!TryParseDate(AText, '.', date))
        return false;
    SetStartDate(date);
    return FFieldValid[fiStartDate];
}

bool TEDFPlusFileInfo::ParseStartTime(const std::string& AText) {
    TDateTime time = 0;
    if (!TryParseTime(AText, '.', time))
        return false;
    SetStartTime(time);
    return FFieldValid[fiStartTime];
}

void TEDFPlusFileInfo::SetStartDate(TDateTime AValue) {
    TCustomEDFFileInfo::SetStartDate(AValue);
    // The EDF+ recording field repeats the start date, so it has to follow a valid change.
    if (FFieldValid[fiStartDate])
        FRecordingInfo.StartDate = FStartDate;
}

// Built from the parts on each call, so a date that SetStartDate put into FRecordingInfo shows up
// although FRecording was not rewritten.
std::string TEDFPlusFileInfo::GetRecording() const {
    return TrimRight(FRecordingInfo.AsString());
}

bool TEDFPlusFileInfo::GetSignalDataIsContinuous() const {
    return FReserved.rfind("EDF+C", 0) == 0;
}

void TEDFPlusFileInfo::SetReserved(const std::string& AValue) {
    TCustomEDFFileInfo::SetReserved(AValue);
    const std::string marker = UpperCase(AValue.substr(0, 5));
    // Tested only when the text itself passed, so an earlier reason is not overwritten.
    if (FFieldValid[fiReserved] && marker != "EDF+D" && marker != "EDF+C")
        CheckField(fiReserved, false,
                   [&] { return Quoted(AValue) + " does not begin with \"EDF+C\" or \"EDF+D\""; });
}

void TEDFPlusFileInfo::SetSignalDataIsContinuous(bool AValue) {
    CheckWritable();
    // Whatever follows the five-character marker is kept: "EDF+C abc" becomes "EDF+D abc".
    const std::string rest = FReserved.size() > 5 ? FReserved.substr(5) : std::string();
    SetReserved((AValue ? "EDF+C" : "EDF+D") + rest);
}

// 0 is valid here, unlike in plain EDF, for files that hold annotations and no samples. The
// annotation list keeps its own block duration and must be told of each valid change.
void TEDFPlusFileInfo::SetSampleRecduration(long double AValue) {
    CheckWritable();
    ChangeReal(FSampleRecduration, AValue);
    CheckField(fiSampleRecduration, AValue >= 0, [&] { return FloatToStr(AValue) + " is below 0"; });
    if (AValue >= 0)
        PlusOwner().TAL().SetBlockDuration(AValue);
}

void TEDFPlusFileInfo::SetFirstDataBlockOnset(long double AValue) {
    FFirstDataBlockOnset = AValue;
}

IHPDateTime TEDFPlusFileInfo::GetHPStartDateTime() const {
    auto stamp = std::make_shared<THPDateTime>(FStartDateTime);
    // The header's start time has whole seconds; the first record's onset adds the fraction. NaN
    // means the onset is not known and is left out.
    if (!std::isnan(FFirstDataBlockOnset))
        stamp->Add(FFirstDataBlockOnset);
    return stamp;
}

void TEDFPlusFileInfo::SetHPStartDateTime(const IHPDateTime& AValue) {
    CheckWritable();
    TEDFplusAnnotationList& tal = PlusOwner().TAL();
    // Makes sure block 0 exists and then sets its onset, which also covers a block that was in
    // memory before.
    auto setBlock0Onset = [&](long double AOnset) {
        if (!tal.BlockInMemory(0) && !tal.AddBlock(0, AOnset))
            throw EEDFplusTAL("Unable to add TAL block 0");
        if (TEDFPlusAnnotationDataBlock* block = tal.GetBlock(0))
            block->SetDataRecOnset(AOnset);
    };
    if (!AValue) {
        SetStartDateTime(0);
        setBlock0Onset(0);
        return;
    }
    // Setting the same moment again changes nothing, so the header and block 0 are not touched.
    if (!GetHPStartDateTime()->Compare(AValue, opNotEqual))
        return;
    const long double seconds = AValue->Seconds();
    // Splits the time of day between header and record 0: 36000.25 s gives a start of 10:00:00 and
    // an onset of 0.25 s for block 0.
    const long double whole = std::floor(seconds);
    SetStartDateTime(AValue->Date() + static_cast<double>(whole / kSecsPerDay));
    tal.SetFileStartDateTime(CopyHPDateTime(AValue));
    setBlock0Onset(seconds - whole);
}

IHPDateTime TEDFPlusFileInfo::HPEndDateTimeSamples() const {
    if (!DataValid())
        throw EDataFileFieldValue("Invalid field value(s)");
    TCustomEDFPlusFile& owner = PlusOwner();
    if (GetSignalDataIsContinuous())
        return CopyHPDateTime(GetHPStartDateTime(), FNrdatarecords * FSampleRecduration);
    // In a discontinuous file there may be gaps, so the count times the duration would end too
    // early; the last record's onset decides. With an onset of 3600 s and records of 30 s the end
    // is 3630 s after the start. Without a last block the onset counts as 0.
    const TEDFPlusAnnotationDataBlock* last =
        FNrdatarecords > 0 ? owner.TAL().GetBlock(FNrdatarecords - 1) : nullptr;
    const long double lastOnset = last ? last->DataRecOnset() : 0;
    // Record onsets count from the start time, not from the first record's onset.
    return CopyHPDateTime(std::make_shared<THPDateTime>(FStartDateTime), lastOnset + FSampleRecduration);
}

// The later of the end of the samples and the end of the last annotation; with a duration of 0 the
// annotations alone decide. A failure, such as an invalid field, is logged and gives null, so
// callers must test the result.
IHPDateTime TEDFPlusFileInfo::GetHPEndDateTime() const {
    try {
        TEDFplusAnnotationList& tal = PlusOwner().TAL();
        IHPDateTime end;
        if (FSampleRecduration > 0) {
            end = HPEndDateTimeSamples();
            if (tal.FileStartDateTime()) {
                const IHPDateTime annotationsEnd = tal.LastAnnotationEnd();
                if (annotationsEnd && annotationsEnd->Compare(end, opGreater))
                    end = annotationsEnd;
            }
        } else {
            end = tal.LastAnnotationEnd();
        }
        return end;
    } catch (const std::exception& e) {
        ApplicationLog().LogWarning(
            Format("The end of [%s] cannot be told: %s", {PlusOwner().FileName(), std::string(e.what())}),
            kLogLevelWarning);
        return nullptr;
    }
}

// Returns NaN when the end cannot be told, where the base class throws.
TDateTime TEDFPlusFileInfo::GetEndDateTime() const {
    const IHPDateTime end = GetHPEndDateTime();
    return end ? end->DateTime() : NAN;
}

} // namespace hypnova
