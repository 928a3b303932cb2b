// Combination signals: one or more signals of the open recording files, added or subtracted sample by
// sample ("0:(1-2)" is signal 1 minus signal 2 of file 0), filtered and handed out one data record at a
// time; or the annotations of EDF+ annotation signals over a period. A combination array reads each needed
// data record of each file once per pass and lets every signal take its share, so a long period is drawn
// without ever holding a whole signal.
//
// One header; the code lives by concept: the combination string (CombinationText.cpp), the sources
// (CombinationSources.cpp), the signal base (CombiSignal.cpp), sample and annotation combinations
// (SamplesCombiSignal.cpp, AnnotationCombiSignal.cpp) and the arrays (CombiSignalArray.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Exceptions.h"
#include "common/RegExpr.h"
#include "edf/EDF.h"
#include "edf/HPDateTime.h"
#include "signal/Filters.h"

namespace hypnova {

enum class TEDFSignalType { stUnknown, stSamples, stAnnotation };
using enum TEDFSignalType;
enum class edfcombiOperator { opAdd, opSubtract };
using enum edfcombiOperator;

class TCustomEDFCombiSignal;

HYPNOVA_EXCEPTION_CLASS(TEDFSignalCombiException, Exception);

// A filter of a combination failed while reading.
class TEDFSignalCombiFilterException : public TEDFSignalCombiException {
public:
    TEDFSignalCombiFilterException(std::string AMessage, TCustomEDFCombiSignal* ACombiSignal,
                                   int32_t AFilterIdx)
        : TEDFSignalCombiException(std::move(AMessage)), FCombiSignal(ACombiSignal), FFilterIdx(AFilterIdx) {}
    const char* ClassName() const noexcept override { return "TEDFSignalCombiFilterException"; }
    [[noreturn]] void Raise() const override { throw *this; }
    TCustomEDFCombiSignal* CombiSignal() const { return FCombiSignal; }
    int32_t FilterIdx() const { return FFilterIdx; }

private:
    TCustomEDFCombiSignal* FCombiSignal;
    int32_t FFilterIdx;
};

// Multiplicity of every signal of every file: [file][signal].
using TCombinationMultiplicities = std::vector<std::vector<int32_t>>;

// Parses "f:(terms);f:(terms)". With a files list the indices are checked against it and all signals must
// be of one kind (annotation signals only added); without one the array grows to the highest index met.
// Nothing for a text that does not parse or does not fit the files.
std::optional<TCombinationMultiplicities> ParseCombinationStr(const std::string& AText,
                                                              TCustomEDFFilesList* AFiles);
// The kind of a valid combination; stUnknown for an invalid or empty one.
TEDFSignalType CombinationSignalType(const std::string& AText, TCustomEDFFilesList* AFiles);

// One signal of one file with one sign.
class TCustomEDFCombinationSignalSource {
public:
    virtual ~TCustomEDFCombinationSignalSource() = default;
    TCustomEDFCombinationSignalSource(const TCustomEDFCombinationSignalSource&) = delete;
    TCustomEDFCombinationSignalSource& operator=(const TCustomEDFCombinationSignalSource&) = delete;

    bool DataIsContinuous() const { return FDataIsContinuous; }
    TCustomBaseEDFFile* EDFFile() const { return FEDFFile; }
    edfcombiOperator Operator() const { return FOperator; }
    int32_t SignalNr() const { return FSignalNr; }
    void SetSignalNr(int32_t AValue);
    TEDFSignalType SignalType() const { return FSignalType; }
    TCustomEDFSignalInfo& SignalInfo() const { return FEDFFile->GetSignalInfo(FSignalNr); }

protected:
    TCustomEDFCombinationSignalSource(TCustomBaseEDFFile* AEDFFile, edfcombiOperator AOperator,
                                      int32_t ASignalNr, TEDFSignalType AType);
    virtual void UpdateSignalInfo();

private:
    bool FDataIsContinuous = true;
    TCustomBaseEDFFile* FEDFFile;
    edfcombiOperator FOperator;
    int32_t FSignalNr;
    TEDFSignalType FSignalType;
};

class TEDFCombiSamplesSignalSource : public TCustomEDFCombinationSignalSource {
public:
    TEDFCombiSamplesSignalSource(TCustomBaseEDFFile* AEDFFile, edfcombiOperator AOperator, int32_t ASignalNr);

    double DigiPhysiRatio() const { return FDigiPhysiRatio; }
    int32_t DigitalMax() const { return FDigitalMax; }
    int32_t DigitalMin() const { return FDigitalMin; }
    double FullRangePhysicalMax() const { return FFullRangePhysicalMax; }
    double FullRangePhysicalMin() const { return FFullRangePhysicalMin; }
    double Gain() const { return FGain; }
    void SetGain(double AValue) { FGain = AValue; }
    int32_t InputBufferNrSamples() const { return FInputBufferNrSamples; }
    bool IsCalibrated() const { return FIsCalibrated; }
    bool IsLogFloatSignal() const { return FIsLogFloatSignal; }
    const std::string& PhysicalDim() const { return FPhysicalDim; }
    double PhysicalMax() const { return FPhysicalMax; }
    double PhysicalMin() const { return FPhysicalMin; }
    long double SampleFrequency() const { return FSampleFrequency; }
    int32_t InputBufferOffset() const { return SignalInfo().BufferOffset(); }
    int64_t MaxSampleNr() const;

    // The sample a time falls in: the first whose interval starts at or after it (AtIntervalStart) or the
    // last whose interval ends at or before it; with the half-sample flag times are taken at mid-sample.
    int64_t DateTimeToSample(const IHPDateTime& ADateTime, bool AAtIntervalStart,
                             bool ADateTimeIsHalfSampleIntervalTime) const;
    int64_t DateTimeToSample(TDateTime ADateTime, bool AAtIntervalStart,
                             bool AUseHalfSampleIntervalTime) const;
    IHPDateTime SampleNrToHPDateTime(int64_t ASampleNr, bool AAtIntervalStart,
                                     bool AAtHalfSampleInterval) const;
    void SampleNrToFilePos(int64_t ASampleNr, int32_t& ABlockIdx, int32_t& ASampleIdx) const;
    int32_t SampleNrToBlockIdx(int64_t ASampleNr) const;
    int32_t SampleNrToBufferIdx(int64_t ASampleNr) const;
    int64_t FilePosToSampleNr(int32_t ABlockIdx, int32_t ABufferIdx) const;
    // Adds (or subtracts) ACount values of the file's loaded record from AStartIdx into AOutBuffer: of
    // ARecord when given (a record read past the file's record buffer), else of the file's record buffer.
    void ReadFileData(int32_t AStartIdx, int32_t ACount, bool ACalibrated, std::vector<double>& AOutBuffer,
                      const int16_t* ARecord = nullptr) const;
    // The end of the stretch without gaps that starts at AStart, not later than AEnd; none when unknown.
    IHPDateTime ContiguousEnd(const IHPDateTime& AStart, const IHPDateTime& AEnd, bool AHalfSample) const;

    // Seconds of record ABlockIdx after the file's first record; NaN when the record is unknown.
    long double RecordOffset(int32_t ABlockIdx) const;
    long double RecordDuration() const;
    int32_t RecordCount() const;

protected:
    void UpdateSignalInfo() override;

private:
    long double RecordOnset(int32_t ABlockIdx) const;

    double FDigiPhysiRatio = NAN;
    int32_t FDigitalMax = 0, FDigitalMin = 0;
    double FFullRangePhysicalMax = 0, FFullRangePhysicalMin = 0;
    double FGain = 1.0;
    int32_t FInputBufferNrSamples = 0;
    bool FIsCalibrated = false;
    bool FIsLogFloatSignal = false;
    double FLF_a = 0, FLF_Ymin = 0;
    std::string FPhysicalDim;
    double FPhysicalMax = 0, FPhysicalMin = 0;
    long double FSampleFrequency = 0;
};

class TEDFCombiAnnotationSignalSource : public TCustomEDFCombinationSignalSource {
public:
    TEDFCombiAnnotationSignalSource(TCustomBaseEDFFile* AEDFFile, edfcombiOperator AOperator,
                                    int32_t ASignalNr);
    // The signal's position among the file's annotation signals; -1 until found.
    int32_t TALSignalNr() const { return FTALSignalNr; }

protected:
    void UpdateSignalInfo() override;

private:
    int32_t FTALSignalNr = -1;
};

class TCustomEDFCombiSignal {
public:
    virtual ~TCustomEDFCombiSignal();
    TCustomEDFCombiSignal(const TCustomEDFCombiSignal&) = delete;
    TCustomEDFCombiSignal& operator=(const TCustomEDFCombiSignal&) = delete;

    const std::string& CombinationStr() const { return FCombinationStr; }
    // Builds the sources when the text differs; needs the files list first.
    void SetCombinationStr(const std::string& AValue);
    const std::string& FilterStr() const { return FFilterStr; }
    void SetFilterStr(const std::string& AValue);
    TCustomEDFFilesList* EDFFilesList() const { return FEDFFilesList; }
    // Another list clears the combination.
    void SetEDFFilesList(TCustomEDFFilesList* AValue);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool AValue) { FEnabled = AValue; }
    bool ExtraPolate() const { return FExtraPolate; }
    void SetExtraPolate(bool AValue) { FExtraPolate = AValue; }
    bool FiltersEnabled() const { return FFiltersEnabled; }
    void SetFiltersEnabled(bool AValue) { FFiltersEnabled = AValue; }
    int32_t Count() const { return static_cast<int32_t>(FSourceSignalsList.size()); }
    TCustomEDFCombinationSignalSource* SourceSignal(int32_t AIndex) const;
    int32_t FilterCount() const { return static_cast<int32_t>(FFilters.size()); }
    TCustomFilter* Filter(int32_t AIndex) const;
    bool DataIsContinuous() const;
    IHPDateTime FilesStart() const;
    IHPDateTime FilesEnd() const;
    std::string EDFFilterStr() const;
    int64_t NrDataRead() const { return FNrDataRead; }
    int64_t NrDataToRead() const { return FNrDataToRead; }
    bool ProceededToNextBlockOfData() const { return FProceededToNextBlockOfData; }
    void SetProceededToNextBlockOfData(bool AValue) { FProceededToNextBlockOfData = AValue; }
    void ProceededToNextBlockOfDataHandled() { FProceededToNextBlockOfData = false; }
    IHPDateTime ReadStartDateTime() const { return FReadStartDateTime; }
    IHPDateTime ReadEndDateTime() const { return FReadEndDateTime; }
    void ClearReadWindow();
    const std::string& ScreenLabel() const { return FScreenLabel; }
    const TCombinationMultiplicities& SrcSignalArray() const { return FSrcSignalArray; }
    TEDFSignalType SignalType() const { return FSignalType; }
    const std::string& TransducerType() const { return FTransducerType; }

    virtual void InitializeReadSignalData(const IHPDateTime& ATstart, const IHPDateTime& ATend) = 0;
    void InitializeReadSignalData(TDateTime ATstart, TDateTime ATend);
    // Samples: the record each file holds now (-1 for none); annotations: no argument ("Invalid argument").
    virtual bool ReadSignalData(const std::vector<int32_t>& AArgs) = 0;
    bool ReadSignalData() { return ReadSignalData({}); }
    void ResetFilters();
    void SaveFilterState();
    void RestoreFilterState();
    void ClearSavedFilterState();
    bool UsesFile(const TCustomBaseEDFFile* AEDFFile) const;

protected:
    explicit TCustomEDFCombiSignal(TEDFSignalType AType);
    virtual void AddSourceSignal(int32_t AFileIdx, int32_t ASignalIdx, edfcombiOperator AOperator) = 0;
    virtual void UpdateSourceSignals();
    virtual void UpdateFilters();

    std::vector<std::unique_ptr<TCustomEDFCombinationSignalSource>>& Sources() { return FSourceSignalsList; }
    const std::vector<std::unique_ptr<TCustomEDFCombinationSignalSource>>& Sources() const {
        return FSourceSignalsList;
    }
    std::vector<std::unique_ptr<TCustomFilter>>& Filters() { return FFilters; }
    void SetNrDataRead(int64_t AValue) { FNrDataRead = AValue; }
    void SetNrDataToRead(int64_t AValue) { FNrDataToRead = AValue; }
    void SetReadWindow(const IHPDateTime& AStart, const IHPDateTime& AEnd);
    void SetTransducerType(const std::string& AValue) { FTransducerType = AValue; }

private:
    bool FEnabled = true;
    TCombinationMultiplicities FSrcSignalArray;
    std::string FCombinationStr;
    TCustomEDFFilesList* FEDFFilesList = nullptr;
    bool FExtraPolate = true;
    std::vector<std::unique_ptr<TCustomFilter>> FFilters;
    bool FFiltersEnabled = true;
    std::string FFilterStr;
    int64_t FNrDataRead = 0;
    int64_t FNrDataToRead = 0;
    bool FProceededToNextBlockOfData = false;
    IHPDateTime FReadEndDateTime, FReadStartDateTime;
    std::string FScreenLabel;
    TEDFSignalType FSignalType;
    std::vector<std::unique_ptr<TCustomEDFCombinationSignalSource>> FSourceSignalsList;
    std::string FTransducerType;
};

class TCustomEDFSamplesCombiSignal : public TCustomEDFCombiSignal {
public:
    TEDFCombiSamplesSignalSource* SamplesSourceSignal(int32_t AIndex) const;
    bool Calibrated() const { return FCalibrated && !FForceReadDataUncalibrated; }
    std::string PhysiDim() const { return Calibrated() ? FPhysiDim : std::string(); }
    double PhysiMax() const { return Calibrated() ? FPhysiMax : 1.0; }
    double PhysiMin() const { return Calibrated() ? FPhysiMin : -1.0; }
    double FullRangePhysiMax() const { return Calibrated() ? FFullRangePhysiMax : 1.0; }
    double FullRangePhysiMin() const { return Calibrated() ? FFullRangePhysiMin : -1.0; }
    long double SampleFrequency() const { return FSampleFrequency; }
    const std::vector<double>& OutBuffer() const { return FOutBuffer; }
    const std::string& FiltersOutputPhysicalDimension() const { return FFiltersOutputPhysicalDimension; }
    bool ForceReadDataUncalibrated() const { return FForceReadDataUncalibrated; }
    void SetForceReadDataUncalibrated(bool AValue);
    IHPDateTime SaveFilterStateDateTime() const { return FSaveFilterStateDateTime; }
    void SetSaveFilterStateDateTime(const IHPDateTime& AValue) {
        FSaveFilterStateDateTime = CopyHPDateTime(AValue);
    }
    int64_t TotalSamplesToRead() const { return FTotalSamplesRequestedLeft + FTotalSamplesRead; }
    int64_t SamplesLeftToRead() const { return FSamplesLeftToRead; }
    int64_t TotalSamplesRead() const { return FTotalSamplesRead; }
    const std::vector<int32_t>& ReadDataBlockRequested() const { return FReadDataBlockRequested; }
    const std::vector<int32_t>& ReadDataBlockStart() const { return FReadDataBlockStart; }
    const std::vector<int32_t>& ReadDataBlockEnd() const { return FReadDataBlockEnd; }
    const std::vector<int32_t>& CurrentDataBlockIdx() const { return FCurrentDataBlockIdx; }
    const std::vector<int64_t>& StartSampleIdx() const { return FStartSampleIdx; }
    const std::vector<int64_t>& EndSampleIdx() const { return FEndSampleIdx; }
    // Samples of the first source from start to end, with the extra sample on each side where allowed.
    int64_t SamplesBetween(const IHPDateTime& AStart, const IHPDateTime& AEnd) const;

    using TCustomEDFCombiSignal::InitializeReadSignalData;
    using TCustomEDFCombiSignal::ReadSignalData;
    void InitializeReadSignalData(const IHPDateTime& ATstart, const IHPDateTime& ATend) override;
    bool ReadSignalData(const std::vector<int32_t>& AArgs) override;
    // The records the array loaded, per file (nullptr: the file's record buffer holds it); set by the
    // array around each read step.
    void SetLoadedRecords(const std::vector<const int16_t*>* ARecords) { FLoadedRecords = ARecords; }

protected:
    TCustomEDFSamplesCombiSignal();
    void AddSourceSignal(int32_t AFileIdx, int32_t ASignalIdx, edfcombiOperator AOperator) override;
    void UpdateSourceSignals() override;
    void UpdateFilters() override;
    virtual void InitializeReadWindow(const IHPDateTime& AStart, const IHPDateTime& AEnd);
    virtual bool GetNextReadWindow(IHPDateTime& AStart, IHPDateTime& AEnd) const;
    // ALoaded: the record each file holds (-1 for none); files past its end hold none.
    virtual bool ReadLoadedBlocks(const std::vector<int32_t>& ALoaded);

private:
    // Source AIndex, which exists.
    TEDFCombiSamplesSignalSource& Source(int32_t AIndex) const {
        return static_cast<TEDFCombiSamplesSignalSource&>(*Sources()[static_cast<size_t>(AIndex)]);
    }
    void UpdateCalibration();
    void ResetRequests();
    // One sample beyond each end of [AFirst, ALast] where it exists and is continuous in time.
    void GetExtrapolation(const TEDFCombiSamplesSignalSource& ASource, int64_t AFirst, int64_t ALast,
                          bool& ALeft, bool& ARight) const;
    void RunFilters(double* AValues, int64_t ACount);

    std::vector<int32_t> FCurrentDataBlockIdx;
    const std::vector<const int16_t*>* FLoadedRecords = nullptr;
    std::vector<uint8_t> FUsedUp; // per file, in one read step
    std::vector<int64_t> FEndSampleIdx;
    std::vector<double> FOutBuffer;
    std::vector<int32_t> FReadDataBlockEnd, FReadDataBlockRequested, FReadDataBlockStart;
    IHPDateTime FReadDataEndRequested, FReadDataStartRequested;
    long double FSampleFrequency = 0;
    int64_t FSamplesLeftToRead = 0;
    std::vector<int64_t> FStartSampleIdx;
    int64_t FTotalSamplesRead = 0;
    bool FCalibrated = false;
    double FFullRangePhysiMax = 1, FFullRangePhysiMin = -1;
    std::string FPhysiDim;
    double FPhysiMax = 1, FPhysiMin = -1;
    int64_t FTotalSamplesRequestedLeft = 0;
    int64_t FWaitForSaveFilterStateSampleCount = 0;
    std::string FFiltersOutputPhysicalDimension;
    bool FForceReadDataUncalibrated = false;
    IHPDateTime FSaveFilterStateDateTime;
};

class TEDFSamplesCombiSignal : public TCustomEDFSamplesCombiSignal {
public:
    TEDFSamplesCombiSignal() = default;
};

class TEDFAnnotationCombiSignal : public TCustomEDFCombiSignal {
public:
    TEDFAnnotationCombiSignal();
    TEDFCombiAnnotationSignalSource* AnnotationSourceSignal(int32_t AIndex) const;
    int32_t AnnotationCount() const { return static_cast<int32_t>(FOutBuffer.size()); }
    TEDFPlusAnnotation* Annotation(int32_t AIndex) const;
    int32_t IndexOf(const TEDFPlusAnnotation* AAnnotation) const;
    void DeleteAnnotation(int32_t AIndex);

    using TCustomEDFCombiSignal::InitializeReadSignalData;
    using TCustomEDFCombiSignal::ReadSignalData;
    void InitializeReadSignalData(const IHPDateTime& ATstart, const IHPDateTime& ATend) override;
    bool ReadSignalData(const std::vector<int32_t>& AArgs) override;
    bool AllRead() const { return FInternalAllDataRead; }

protected:
    void AddSourceSignal(int32_t AFileIdx, int32_t ASignalIdx, edfcombiOperator AOperator) override;
    void UpdateFilters() override {}

private:
    TRegExprAnd FFilter;
    std::vector<TEDFPlusAnnotation*> FOutBuffer;
    bool FInternalAllDataRead = false;
};

class TCustomEDFCombiSignalArray {
public:
    TCustomEDFCombiSignalArray() = default;
    virtual ~TCustomEDFCombiSignalArray() = default;
    TCustomEDFCombiSignalArray(const TCustomEDFCombiSignalArray&) = delete;
    TCustomEDFCombiSignalArray& operator=(const TCustomEDFCombiSignalArray&) = delete;

    // The new signal's index; -1 without a files list or for an invalid combination.
    int32_t Add(const std::string& ACombination);
    int32_t Add(TEDFSignalType ASignalType);
    void Clear();
    void Delete(int32_t AIndex);
    TCustomEDFCombiSignal* Signal(int32_t AIndex) const;
    int32_t Count() const { return static_cast<int32_t>(FSignalList.size()); }
    TCustomEDFFilesList* EDFFilesList() const { return FEDFFilesList; }
    void SetEDFFilesList(TCustomEDFFilesList* AValue);
    IHPDateTime ReadDataStart() const { return FReadDataStart; }
    void SetReadDataStart(const IHPDateTime& AValue);
    IHPDateTime ReadDataEnd() const { return FReadDataEnd; }
    void SetReadDataEnd(const IHPDateTime& AValue);
    void InitializeReadDataStartEnd();
    void InitializeReadDataStartEnd(const IHPDateTime& AReadDataStart, const IHPDateTime& AReadDataEnd);
    // One pass step: loads the next needed record of each file and lets every signal read its share.
    bool ReadData();
    bool AllDataRead() const { return FAllDataRead; }
    bool ProceededToNextBlockOfData() const;
    void SetProceededToNextBlockOfData(bool AValue);
    void SetExtraPolate(bool AValue);
    void ResetAllFilters();
    void SaveFilterState();
    void RestoreFilterState();
    void ClearSavedFilterState();
    bool UsesFile(const TCustomBaseEDFFile* AEDFFile) const;
    std::vector<std::string> UsedFileNamesList() const;

protected:
    bool FInternalAnnotationsRead = false;

private:
    // The record ABlockNr of file AFile: a read-only file's records come through a chunk reader of the
    // array's own, others through the file's record buffer (and cache).
    const int16_t* LoadRecord(size_t AFile, int32_t ABlockNr);

    bool FAllDataRead = false;
    bool FInitializeReadData = false;
    IHPDateTime FReadDataEnd, FReadDataStart;
    TCustomEDFFilesList* FEDFFilesList = nullptr;
    std::vector<std::unique_ptr<TCustomEDFCombiSignal>> FSignalList;
    std::vector<std::unique_ptr<TRecordChunkReader>> FRecordReaders; // per file, made on first use
    std::vector<const int16_t*> FLoadedRecords;                      // per file, in one read step
};

class TEDFCombiSignalArray : public TCustomEDFCombiSignalArray {
public:
    // Checked casts: none for a signal of the other kind.
    TEDFSamplesCombiSignal* SamplesSignal(int32_t AIndex) const;
    TEDFAnnotationCombiSignal* AnnotationSignal(int32_t AIndex) const;
};

} // namespace hypnova
