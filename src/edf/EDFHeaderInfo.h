// The header of an EDF or EDF+ file in memory: raw records with the exact field widths, the parsed fixed
// part (file info) and one parsed block per signal (signal info), per-field validity, the EDF+ patient and
// recording subfields, the continuity marker, calibration, the logarithmic-float convention and the header
// error kinds. Header text is ISO-8859-1 on disk and UTF-8 here.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "common/DateTime.h"
#include "common/Exceptions.h"
#include "edf/HPDateTime.h"

namespace hypnova {

HYPNOVA_EXCEPTION_CLASS(EDataFile, Exception);
HYPNOVA_EXCEPTION_CLASS(EDataFileIsCreating, EDataFile);
HYPNOVA_EXCEPTION_CLASS(EDataFileIsOpen, EDataFile);
HYPNOVA_EXCEPTION_CLASS(EDataFileReadOnly, EDataFile);
HYPNOVA_EXCEPTION_CLASS(EDataFileNotContinuous, EDataFile);
HYPNOVA_EXCEPTION_CLASS(EDataFileContinuous, EDataFile);
HYPNOVA_EXCEPTION_CLASS(EDataFileInvalidBlock0Onset, EDataFile);
HYPNOVA_EXCEPTION_CLASS(EEDFPlusFileNameExt, EDataFile);
HYPNOVA_EXCEPTION_CLASS(EDataFileReadData, EDataFile);
HYPNOVA_EXCEPTION_CLASS(EDataFileWriteData, EDataFile);
HYPNOVA_EXCEPTION_CLASS(EDataFileExists, EDataFile);
HYPNOVA_EXCEPTION_CLASS(EDataFileDataExists, EDataFile);
HYPNOVA_EXCEPTION_CLASS(EDataFileFieldValue, EDataFile);
HYPNOVA_EXCEPTION_CLASS(EDataFileHeaderInvalid, EDataFile);

inline constexpr const char* kDataFileDataExists = "Data file already contains data";

// 1 January 1985, the date EDF writes where the start date is unknown (a night of seconds only starts
// there). A whole day number, so exact.
inline constexpr TDateTime kEDFUnknownStartDate = 31048;

enum class TEDFHeaderErrorType : uint8_t {
    EDFFileInfoError,
    EDFSignalInfoError,
    EDFUnkownNumberOfDataRecords,
    EDFRecommendedRecordSizeError,
    EDFSampleRecDurationError,
    EDFFileSizeMismatchError,
    EDFPlusMissingAnnotationSignal,
    EDFPlusAnnotationSignalError,
    EDFPlusAnnotationFirstOffsetError,
    EDFPlusAnnotationOffsetError,
};
using enum TEDFHeaderErrorType;

class TEDFHeaderErrorSet {
public:
    TEDFHeaderErrorSet() = default;
    TEDFHeaderErrorSet(std::initializer_list<TEDFHeaderErrorType> AErrors) {
        for (const auto error : AErrors)
            Include(error);
    }
    void Include(TEDFHeaderErrorType AError) { FBits = static_cast<uint16_t>(FBits | Bit(AError)); }
    bool Contains(TEDFHeaderErrorType AError) const { return (FBits & Bit(AError)) != 0; }
    bool Empty() const { return FBits == 0; }
    void Clear() { FBits = 0; }
    uint16_t Bits() const { return FBits; }
    bool operator==(const TEDFHeaderErrorSet&) const = default;

private:
    static uint16_t Bit(TEDFHeaderErrorType AError) {
        return static_cast<uint16_t>(1u << static_cast<unsigned>(AError));
    }
    uint16_t FBits = 0;
};

// Ten text fields with fixed widths; a longer value is cut.
template <const std::array<size_t, 10>& Widths> class THeaderRawRecord {
public:
    const std::string& Field(size_t AIndex) const { return FFields.at(AIndex); }
    void SetField(size_t AIndex, const std::string& AValue);
    static size_t Width(size_t AIndex) { return Widths.at(AIndex); }
    void Assign(const THeaderRawRecord& ASource) { FFields = ASource.FFields; }
    void Clear() { FFields = {}; }

private:
    std::array<std::string, 10> FFields;
};

inline constexpr std::array<size_t, 10> kFileInfoWidths{8, 80, 80, 8, 8, 8, 44, 8, 8, 4};
inline constexpr std::array<size_t, 10> kSignalInfoWidths{16, 80, 8, 8, 8, 8, 8, 80, 8, 32};
// Byte offsets of the signal fields within the 256 bytes of one signal (field-major on disk).
inline constexpr std::array<size_t, 10> kSignalInfoStarts{0, 16, 96, 104, 112, 120, 128, 136, 216, 224};

// Field indexes of the file info and of the signal info.
enum TEDFFileInfoField : size_t {
    fiVersion,
    fiPatient,
    fiRecording,
    fiStartDate,
    fiStartTime,
    fiHeaderbytes,
    fiReserved,
    fiNrdatarecords,
    fiSampleRecduration,
    fiNrSignals
};
enum TEDFSignalInfoField : size_t {
    siSignalLabel,
    siTransducertype,
    siPhysiDim,
    siPhysiMin,
    siPhysiMax,
    siDigiMin,
    siDigiMax,
    siPrefilter,
    siNrSamples,
    siReserved
};

// The fields as messages name them.
inline constexpr std::array<const char*, 10> kFileInfoFieldNames{"version",
                                                                 "patient field",
                                                                 "recording field",
                                                                 "start date",
                                                                 "start time",
                                                                 "number of header bytes",
                                                                 "reserved field",
                                                                 "number of data records",
                                                                 "duration of a data record",
                                                                 "number of signals"};
inline constexpr std::array<const char*, 10> kSignalInfoFieldNames{
    "label",           "transducer type", "physical dimension", "physical minimum",  "physical maximum",
    "digital minimum", "digital maximum", "prefiltering",       "number of samples", "reserved field"};

class TEDFFileInfoRaw : public THeaderRawRecord<kFileInfoWidths> {
public:
    const std::string& Version() const { return Field(fiVersion); }
    const std::string& Patient() const { return Field(fiPatient); }
    const std::string& Recording() const { return Field(fiRecording); }
    const std::string& Startdate() const { return Field(fiStartDate); }
    const std::string& Starttime() const { return Field(fiStartTime); }
    const std::string& Headerbytes() const { return Field(fiHeaderbytes); }
    const std::string& Reserved() const { return Field(fiReserved); }
    const std::string& Nrdatarecords() const { return Field(fiNrdatarecords); }
    const std::string& SampleRecduration() const { return Field(fiSampleRecduration); }
    const std::string& NrSignals() const { return Field(fiNrSignals); }
};

class TEDFSignalInfoRaw : public THeaderRawRecord<kSignalInfoWidths> {
public:
    const std::string& SignalLabel() const { return Field(siSignalLabel); }
    const std::string& Transducertype() const { return Field(siTransducertype); }
    const std::string& PhysiDim() const { return Field(siPhysiDim); }
    const std::string& PhysiMin() const { return Field(siPhysiMin); }
    const std::string& PhysiMax() const { return Field(siPhysiMax); }
    const std::string& DigiMin() const { return Field(siDigiMin); }
    const std::string& DigiMax() const { return Field(siDigiMax); }
    const std::string& Prefilter() const { return Field(siPrefilter); }
    const std::string& NrSamples() const { return Field(siNrSamples); }
    const std::string& Reserved() const { return Field(siReserved); }
};

// A real value as header text: general notation, precision 8 lowered until it fits in 8 characters;
// EConvertError "String exceeds max string length" when it needs precision 1 or does not fit at all.
std::string HeaderRealToText(long double AValue, char ADecimalSeparator);
// Whether a field text is left-aligned (an all-blank text is).
bool IsLeftAligned(const std::string& AText);

class TCustomEDFInfoString {
public:
    virtual ~TCustomEDFInfoString() = default;
    char SpaceReplaceChar() const { return FSpaceReplaceChar; }
    // Parses the last text again.
    void SetSpaceReplaceChar(char AValue);
    virtual std::string AsString() const = 0;
    virtual void SetAsString(const std::string& AValue) = 0;
    // How many of its subfields the last text held (missing ones at the end read as unknown); the recording
    // field has none when it does not begin with "Startdate".
    int32_t Subfields() const { return FSubfields; }

protected:
    std::string Replaced(const std::string& AValue) const; // spaces -> replace character, "X" when empty
    std::string Restored(const std::string& AToken) const; // replace character -> spaces, "X" -> empty
    static std::string DateText(TDateTime ADate);          // "X" or 02-AUG-1951
    static TDateTime ParseDate(const std::string& AToken); // NaN when it is no date
    // The next subfield of ARest, counted in FSubfields when there is one.
    std::string NextSubfield(std::string& ARest);
    std::string FLastText;
    int32_t FSubfields = 0;

private:
    char FSpaceReplaceChar = '_';
};

class TEDFPatientInfo : public TCustomEDFInfoString {
public:
    static constexpr int32_t kSubfields = 4;
    std::string AsString() const override;
    void SetAsString(const std::string& AValue) override;

    std::string ID;
    char Gender = '\0';
    TDateTime BirthDate = NAN;
    std::string Name;
    std::string OtherInfo;
};

class TEDFRecordingInfo : public TCustomEDFInfoString {
public:
    static constexpr int32_t kSubfields = 5; // "Startdate" counts as one
    std::string AsString() const override;
    void SetAsString(const std::string& AValue) override;

    TDateTime StartDate = NAN;
    std::string AdministrationCode;
    std::string Investigator;
    std::string Equipment;
    std::string OtherInfo;
};

class TCustomBaseEDFFile;
class TCustomEDFPlusFile;

class TCustomEDFFileHeaderInfo {
public:
    explicit TCustomEDFFileHeaderInfo(TCustomBaseEDFFile* AOwner);
    virtual ~TCustomEDFFileHeaderInfo() = default;
    TCustomEDFFileHeaderInfo(const TCustomEDFFileHeaderInfo&) = delete;
    TCustomEDFFileHeaderInfo& operator=(const TCustomEDFFileHeaderInfo&) = delete;

    // Index outside 0..9 is an assertion failure "Index out of range".
    virtual bool GetFieldValid(size_t AIndex) const;
    // Why a field is invalid, in words ("begins with a space", "\"12a\" is not a whole number"); empty for a
    // valid field and for one that is invalid only through another field.
    const std::string& FieldProblem(size_t AIndex) const { return FFieldProblem.at(AIndex); }
    bool DataValid() const;
    // Parses the last raw record again (with DataExists cleared meanwhile).
    void ReCheck();

    bool DataExists() const { return FDataExists; }
    void SetDataExists(bool AValue) { FDataExists = AValue; }
    char DecimalSeparator() const { return FDecimalSeparator; }
    void SetDecimalSeparator(char AValue) { FDecimalSeparator = AValue; }
    char ThousandSeparator() const { return FThousandSeparator; }
    void SetThousandSeparator(char AValue) { FThousandSeparator = AValue; }
    bool Modified() const { return FModified; }
    void SetModified(bool AValue) { FModified = AValue; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool AValue) { FReadOnly = AValue; }
    bool StrictChecking() const { return FStrictChecking; }
    virtual void SetStrictChecking(bool AValue);
    // Sets the strictness before anything is parsed (no re-check).
    void InitStrictChecking(bool AValue) { FStrictChecking = AValue; }
    // The file layer marks a field invalid after checks of its own.
    void InvalidateField(size_t AIndex, std::string AProblem) {
        FFieldValid.at(AIndex) = false;
        FFieldProblem.at(AIndex) = std::move(AProblem);
    }
    TCustomBaseEDFFile* Owner() const { return FOwner; }

protected:
    virtual void ReApplyRaw() = 0;
    // Sets a field's validity; AProblem, asked only for an invalid field, tells why.
    template <class TProblem> void CheckField(size_t AIndex, bool AValid, TProblem AProblem) {
        FFieldValid.at(AIndex) = AValid;
        FFieldProblem.at(AIndex) = AValid ? std::string() : std::string(AProblem());
    }
    void MarkValid(size_t AIndex) {
        FFieldValid.at(AIndex) = true;
        FFieldProblem.at(AIndex).clear();
    }
    // Every field invalid for want of a value, before a raw record is parsed.
    void InvalidateAll();
    // Parsing a raw record, for its lifetime: text read from a file may hold other characters than ASCII.
    class TRawParse {
    public:
        explicit TRawParse(TCustomEDFFileHeaderInfo& AInfo) : FInfo(AInfo) { FInfo.FReadingRaw = true; }
        ~TRawParse() { FInfo.FReadingRaw = false; }
        TRawParse(const TRawParse&) = delete;
        TRawParse& operator=(const TRawParse&) = delete;

    private:
        TCustomEDFFileHeaderInfo& FInfo;
    };
    void CheckWritable() const;
    // The strict text check: printable ASCII, not beginning with a space; empty when the text passes (always
    // when not strict). Text read from a file may hold other characters than ASCII: devices write them,
    // and the file layer names them in its warning.
    std::string TextProblem(const std::string& AValue) const;
    void CheckText(size_t AIndex, const std::string& AValue);
    // A field's text in quotes as written, without its padding, for the problem texts.
    static std::string Quoted(const std::string& AText);
    bool TryParseReal(const std::string& AText, long double& AValue) const;
    // Marks the header modified when a value changes.
    template <class T> void Change(T& AField, const T& AValue) {
        if (!(AField == AValue)) {
            AField = AValue;
            FModified = true;
        }
    }
    void ChangeReal(long double& AField, long double AValue);

    bool FDataExists = false;
    char FDecimalSeparator = '.';
    char FThousandSeparator = '\0';
    std::array<bool, 10> FFieldValid{};
    std::array<std::string, 10> FFieldProblem;
    bool FModified = false;
    bool FReadingRaw = false; // a raw record is being parsed
    TCustomBaseEDFFile* FOwner;
    bool FReadOnly = false;
    bool FStrictChecking = true;
};

class TCustomEDFFileInfo : public TCustomEDFFileHeaderInfo {
public:
    explicit TCustomEDFFileInfo(TCustomBaseEDFFile* AOwner);

    // Read: rebuilt from the parsed values (invalid fields blank); write: parse.
    TEDFFileInfoRaw FileInfoRecord() const;
    void SetFileInfoRecord(const TEDFFileInfoRaw& ARaw);
    const TEDFFileInfoRaw& EDFFileInfoRaw() const { return FEDFFileInfoRaw; }
    // Parses a copy of ARaw that keeps this header's signal count, header bytes and record count.
    void CopyFileInfoFrom(const TEDFFileInfoRaw& ARaw);

    const std::string& Version() const { return FVersion; }
    void SetVersion(const std::string& AValue);
    std::string Patient() const { return GetPatient(); }
    void SetPatientText(const std::string& AValue) { SetPatient(AValue); }
    std::string Recording() const { return GetRecording(); }
    void SetRecordingText(const std::string& AValue) { SetRecording(AValue); }
    TDateTime StartDate() const { return FStartDate; }
    void SetStartDateValue(TDateTime AValue) { SetStartDate(AValue); }
    TDateTime StartTime() const { return FStartTime; }
    void SetStartTime(TDateTime AValue);
    TDateTime StartDateTime() const { return FStartDateTime; }
    void SetStartDateTime(TDateTime AValue);
    int32_t Headerbytes() const { return FHeaderbytes; }
    void SetHeaderbytes(int32_t AValue);
    const std::string& Reserved() const { return FReserved; }
    void SetReservedText(const std::string& AValue) { SetReserved(AValue); }
    int32_t Nrdatarecords() const { return FNrdatarecords; }
    void SetNrdatarecords(int32_t AValue);
    long double SampleRecduration() const { return FSampleRecduration; }
    void SetSampleRecdurationValue(long double AValue) { SetSampleRecduration(AValue); }
    int32_t NrSignals() const { return FNrSignals; }
    void SetNrSignals(int32_t AValue);
    bool SignalDataIsContinuous() const { return GetSignalDataIsContinuous(); }
    void SetSignalDataIsContinuousValue(bool AValue) { SetSignalDataIsContinuous(AValue); }
    long double FirstDataBlockOnset() const { return FFirstDataBlockOnset; }
    void SetFirstDataBlockOnsetValue(long double AValue) { SetFirstDataBlockOnset(AValue); }

    // Patient and recording subfields (EDF+).
    const TEDFPatientInfo& PatientInfo() const { return FPatientInfo; }
    const TEDFRecordingInfo& RecordingInfo() const { return FRecordingInfo; }
    const std::string& PatientId() const { return FPatientInfo.ID; }
    void SetPatientId(const std::string& AValue);
    const std::string& PatientName() const { return FPatientInfo.Name; }
    void SetPatientName(const std::string& AValue);
    char PatientGender() const { return FPatientInfo.Gender; }
    void SetPatientGender(char AValue);
    TDateTime PatientBirthDate() const { return FPatientInfo.BirthDate; }
    void SetPatientBirthDate(TDateTime AValue);
    const std::string& PatientOtherInfo() const { return FPatientInfo.OtherInfo; }
    void SetPatientOtherInfo(const std::string& AValue);
    const std::string& RecordingAdministrationCode() const { return FRecordingInfo.AdministrationCode; }
    void SetRecordingAdministrationCode(const std::string& AValue);
    const std::string& RecordingInvestigator() const { return FRecordingInfo.Investigator; }
    void SetRecordingInvestigator(const std::string& AValue);
    const std::string& RecordingEquipment() const { return FRecordingInfo.Equipment; }
    void SetRecordingEquipment(const std::string& AValue);
    const std::string& RecordingOtherInfo() const { return FRecordingInfo.OtherInfo; }
    void SetRecordingOtherInfo(const std::string& AValue);
    TDateTime RecordingStartDate() const { return FRecordingInfo.StartDate; }
    void SetRecordingStartDate(TDateTime AValue);

    TDateTime EndDateTime() const { return GetEndDateTime(); }
    IHPDateTime HPStartDateTime() const { return GetHPStartDateTime(); }
    void SetHPStartDateTimeValue(const IHPDateTime& AValue) { SetHPStartDateTime(AValue); }
    IHPDateTime HPEndDateTime() const { return GetHPEndDateTime(); }

    // The file layer sets the record count from the file size, whatever the header said, and the onset of
    // the first record from its annotations; neither is a user's change of a read-only header.
    void AssignNrdatarecords(int32_t AValue);
    void AssignFirstDataBlockOnset(long double AValue) { SetFirstDataBlockOnset(AValue); }

protected:
    void ReApplyRaw() override { SetFileInfoRecord(FEDFFileInfoRaw); }

    virtual TDateTime GetEndDateTime() const;
    virtual IHPDateTime GetHPEndDateTime() const;
    virtual IHPDateTime GetHPStartDateTime() const;
    virtual std::string GetPatient() const { return FPatient; }
    virtual std::string GetRecording() const { return FRecording; }
    virtual bool GetSignalDataIsContinuous() const { return FSignalDataIsContinuous; }
    virtual void SetFirstDataBlockOnset(long double AValue);
    virtual void SetHPStartDateTime(const IHPDateTime& AValue);
    virtual void SetPatient(const std::string& AValue);
    virtual void SetRecording(const std::string& AValue);
    virtual void SetReserved(const std::string& AValue);
    virtual void SetSampleRecduration(long double AValue);
    virtual void SetSignalDataIsContinuous(bool AValue);
    virtual void SetStartDate(TDateTime AValue);
    // Parse the trimmed start-date and start-time texts; false leaves the field invalid.
    virtual bool ParseStartDate(const std::string& AText) = 0;
    virtual bool ParseStartTime(const std::string& AText) = 0;

    void UpdateStartDateTime();
    void StorePatientText();
    void StoreRecordingText();

    TEDFFileInfoRaw FEDFFileInfoRaw;
    long double FFirstDataBlockOnset = 0;
    int32_t FHeaderbytes = 0;
    int32_t FNrdatarecords = 0;
    int32_t FNrSignals = 0;
    std::string FPatient;
    TEDFPatientInfo FPatientInfo;
    std::string FRecording;
    TEDFRecordingInfo FRecordingInfo;
    std::string FReserved;
    long double FSampleRecduration = 0;
    bool FSignalDataIsContinuous = true;
    TDateTime FStartDate = 0;
    TDateTime FStartDateTime = 0;
    TDateTime FStartTime = 0;
    std::string FVersion;
};

class TEDFFileInfo : public TCustomEDFFileInfo {
public:
    explicit TEDFFileInfo(TCustomBaseEDFFile* AOwner);

protected:
    bool ParseStartDate(const std::string& AText) override;
    bool ParseStartTime(const std::string& AText) override;
};

class TEDFPlusFileInfo : public TCustomEDFFileInfo {
public:
    // The owner must be an EDF+ file object ("Invalid parameters").
    explicit TEDFPlusFileInfo(TCustomBaseEDFFile* AOwner);

    // The data end without the annotations; EDataFileFieldValue for an invalid header.
    IHPDateTime HPEndDateTimeSamples() const;

protected:
    TDateTime GetEndDateTime() const override;
    IHPDateTime GetHPEndDateTime() const override;
    IHPDateTime GetHPStartDateTime() const override;
    std::string GetRecording() const override;
    bool GetSignalDataIsContinuous() const override;
    void SetFirstDataBlockOnset(long double AValue) override;
    void SetHPStartDateTime(const IHPDateTime& AValue) override;
    void SetReserved(const std::string& AValue) override;
    void SetSampleRecduration(long double AValue) override;
    void SetSignalDataIsContinuous(bool AValue) override;
    void SetStartDate(TDateTime AValue) override;
    bool ParseStartDate(const std::string& AText) override;
    bool ParseStartTime(const std::string& AText) override;

private:
    TCustomEDFPlusFile& PlusOwner() const;
};

class TCustomEDFSignalInfo : public TCustomEDFFileHeaderInfo {
public:
    explicit TCustomEDFSignalInfo(TCustomBaseEDFFile* AOwner);

    // Read: rebuilt raw record (false when building fails); write: parse.
    bool SignalInfoRecord(TEDFSignalInfoRaw& ARaw) const;
    void SetSignalInfoRecord(const TEDFSignalInfoRaw& ARaw);
    const TEDFSignalInfoRaw& SignalInfoRaw() const { return FSignalInfoRaw; }
    void Assign(const TCustomEDFSignalInfo& ASource);

    const std::string& SignalLabel() const { return FSignalLabel; }
    void SetSignalLabel(const std::string& AValue);
    const std::string& TransducerType() const { return FTransducerType; }
    void SetTransducerType(const std::string& AValue);
    // The true dimension of a logarithmic-float signal.
    std::string PhysiDim() const;
    const std::string& StoredPhysiDim() const { return FPhysiDim; }
    void SetPhysiDim(const std::string& AValue);
    double PhysiMin() const { return FPhysiMin; }
    void SetPhysiMin(double AValue);
    double PhysiMax() const { return FPhysiMax; }
    void SetPhysiMax(double AValue);
    int16_t DigiMin() const { return FDigiMin; }
    void SetDigiMin(int16_t AValue);
    int16_t DigiMax() const { return FDigiMax; }
    void SetDigiMax(int16_t AValue);
    const std::string& PreFilter() const { return FPreFilter; }
    void SetPreFilter(const std::string& AValue);
    int32_t NrSamples() const { return FNrSamples; }
    void SetNrSamples(int32_t AValue);
    const std::string& Reserved() const { return FReserved; }
    void SetReserved(const std::string& AValue);

    int32_t BufferOffset() const { return FBufferOffset; }
    void SetBufferOffset(int32_t AValue) { FBufferOffset = AValue; }
    bool Calibrated() const { return FCalibrated; }
    long double PhysiDigiRatio() const { return FPhysiDigiRatio; }
    // EConvertError "Signal is not calibrated." for an uncalibrated signal.
    double DigiToPhysi(int32_t ADigital) const;
    int32_t PhysiToDigi(double APhysical) const;

    // Why the digital limits are invalid together ("digital minimum 100 is not below digital maximum 100"),
    // or empty.
    const std::string& LimitsProblem() const { return FLimitsProblem; }

    bool IsLogFloat() const;
    double LogFloat_a() const { return FLogFloat_a; }
    double LogFloat_Ymin() const { return FLogFloat_Ymin; }
    const std::string& LogFloat_PhysiDim() const { return FLogFloat_PhysiDim; }

protected:
    void ReApplyRaw() override { SetSignalInfoRecord(FSignalInfoRaw); }
    void Recalibrate();

    int32_t FBufferOffset = 0;
    bool FCalibrated = false;
    int16_t FDigiMax = 0;
    int16_t FDigiMin = 0;
    std::string FLimitsProblem;
    mutable double FLogFloat_a = 0;
    mutable std::string FLogFloat_PhysiDim;
    mutable double FLogFloat_Ymin = 0;
    int32_t FNrSamples = 0;
    long double FPhysiDigiRatio = 0;
    std::string FPhysiDim;
    double FPhysiMax = 0;
    double FPhysiMin = 0;
    std::string FPreFilter;
    std::string FReserved;
    TEDFSignalInfoRaw FSignalInfoRaw;
    std::string FSignalLabel;
    std::string FTransducerType;
};

class TEDFSignalInfo : public TCustomEDFSignalInfo {
public:
    using TCustomEDFSignalInfo::TCustomEDFSignalInfo;
};

class TEDFPlusSignalInfo : public TCustomEDFSignalInfo {
public:
    using TCustomEDFSignalInfo::TCustomEDFSignalInfo;
    bool GetFieldValid(size_t AIndex) const override;
    bool IsAnnotationSignal() const;
};

} // namespace hypnova
