// The filter family: recursive filters, half-order smoothers, point transforms and sliding-window
// statistics that keep their state between calls, so a long signal is filtered block by block. A filter
// is made from a short text such as "HP(1/0.3)" (CreateFilterFromStr).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Exceptions.h"

namespace hypnova {

enum class FilterDataType { fdSmallInt, fdInteger, fdSingle, fdDouble };
enum class FilterDirectionType { ForwardOnly, BackwardOnly };

HYPNOVA_EXCEPTION_CLASS(EFilter, Exception);

// What a filter remembers between samples; each kind of filter has its own.
class TCustomFilterState {
public:
    virtual ~TCustomFilterState() = default;
};

class TCustomFilter {
public:
    virtual ~TCustomFilter() = default;
    TCustomFilter(const TCustomFilter&) = delete;
    TCustomFilter& operator=(const TCustomFilter&) = delete;

    // The class name ("TLPFilter") and the name in the filter table ("LP").
    virtual const char* ClassName() const = 0;
    virtual const char* TableName() const = 0;

    // Filters input elements AIdxStart .. AIdxEnd (of DataInType) into output elements from AOutIdxStart
    // (of DataOutType; a negative AOutIdxStart means AIdxStart). Input and output may be one array.
    void FilterSamples(const void* ASamplesIn, void* ASamplesOut, int64_t AIdxStart, int64_t AIdxEnd,
                       int64_t AOutIdxStart = -1);
    // 0 when the settings are valid, else the index of the first bad one.
    int32_t CheckSettings() const { return DoCheckSettings(); }

    void Reset();                    // zero state
    void Reset(bool AUseNextSample); // the next input primes the state; false also zeroes it
    void Reset(long double AXn);     // steady state for the constant input AXn
    void SaveState();
    void RestoreState();
    void ClearSavedState();
    std::unique_ptr<TCustomFilterState> BackupFilterState() const { return DoCreateStateCopy(); }
    void RestoreFilterState(const TCustomFilterState& AState) { DoRestoreState(AState); }

    int32_t NrSettings() const { return FNrSettings; }
    double Setting(int32_t AIndex) const;
    void SetSetting(int32_t AIndex, double AValue);
    std::string StringSetting(int32_t AIndex) const;
    void SetStringSetting(int32_t AIndex, const std::string& AValue);
    std::string SettingInfo(int32_t AIndex) const;
    std::string SettingDimensionInfo(int32_t AIndex) const;
    bool SettingIsReadOnly(int32_t AIndex) const { return DoSettingIsReadOnly(AIndex); }
    double SampleFrequency() const { return FSetting[1]; }
    void SetSampleFrequency(double AValue) { SetSetting(1, AValue); }
    double Gain() const { return FSetting[2]; }
    void SetGain(double AValue) { SetSetting(2, AValue); }
    const std::string& FilterDescription() const { return FSettingInfo[0]; }

    const std::string& InputSignalPhysicalDimension() const { return FInputSignalPhysicalDimension; }
    void SetInputSignalPhysicalDimension(const std::string& AValue);
    const std::string& OutputSignalPhysicalDimension() const { return FOutputSignalPhysicalDimension; }
    void SetOutputSignalPhysicalDimension(const std::string& AValue);
    FilterDataType DataInType() const { return FDataInType; }
    void SetDataInType(FilterDataType AValue) { FDataInType = AValue; }
    FilterDataType DataOutType() const { return FDataOutType; }
    void SetDataOutType(FilterDataType AValue) { FDataOutType = AValue; }
    FilterDirectionType Direction() const { return FDirection; }
    void SetDirection(FilterDirectionType AValue) { FDirection = AValue; }

    // "LP(1/0.5)": the table name with settings 2 and up, then the string settings.
    std::string AsString() const;
    // The EDF prefiltering text; AsString unless the filter has its own.
    virtual std::string EDFFilterStr() const { return AsString(); }

protected:
    TCustomFilter(int32_t ANrSettings, std::string ADescription);

    void SetSettingName(int32_t AIndex, std::string AName) {
        FSettingInfo[static_cast<size_t>(AIndex)] = std::move(AName);
    }
    // Computes what the settings imply when they changed (coefficients, window); first use and resets.
    void Prepare();
    // Raises the range error "%s: Filter setting %s out of range" when a setting is bad.
    void RaiseOnBadSettings() const;
    bool NewSettings() const { return FNewSettings; }
    void SetNewSettings(bool AValue) { FNewSettings = AValue; }
    bool UseFirstSampleToReset() const { return FUseFirstSampleToReset; }
    void SetUseFirstSampleToReset(bool AValue) { FUseFirstSampleToReset = AValue; }
    double& SettingRef(int32_t AIndex) { return FSetting[static_cast<size_t>(AIndex)]; }

    // Filters ACount samples in place, in the order they arrive.
    virtual void DoFilterBlock(long double* AData, size_t ACount) = 0;
    // The common case of doubles in and out, forward, without the extended block; false: not offered.
    virtual bool DoFilterDoubles(const double*, double*, size_t) { return false; }
    // Fs > 0 is setting 1's rule for every filter.
    virtual int32_t DoCheckSettings() const;
    virtual void DoPrepare() {}
    virtual std::unique_ptr<TCustomFilterState> DoCreateStateCopy() const;
    virtual void DoClearSavedState() { FSavedState.reset(); }
    virtual void DoReset() {}
    virtual void DoResetUseNext(bool AUseNextSample);
    virtual void DoResetValue(long double) {}
    virtual void DoRestoreState(const TCustomFilterState&) {}
    virtual void DoSettingChanged(int32_t) {}
    virtual bool DoSettingIsReadOnly(int32_t) const { return false; }
    virtual bool DoSupportsStringSetting(int32_t) const { return false; }
    virtual bool DoOutputDimensionWritable() const { return false; }
    virtual std::string DoSettingDimension(int32_t AIndex) const;
    virtual std::string DoSettingInfo(int32_t AIndex) const;

private:
    FilterDataType FDataInType = FilterDataType::fdSmallInt;
    FilterDataType FDataOutType = FilterDataType::fdSmallInt;
    FilterDirectionType FDirection = FilterDirectionType::ForwardOnly;
    std::string FInputSignalPhysicalDimension;
    bool FNewSettings = true;
    int32_t FNrSettings;
    std::string FOutputSignalPhysicalDimension;
    std::unique_ptr<TCustomFilterState> FSavedState;
    std::vector<double> FSetting;
    std::vector<std::string> FSettingInfo;
    std::map<int32_t, std::string> FStringSettings;
    bool FUseFirstSampleToReset = false;
};

// Present and past inputs and outputs of a recursive filter.
class TIIRFilterState : public TCustomFilterState {
public:
    std::vector<long double> P, Z;
};

// y = sum(a_k * P[k], k >= 1) + sum(b_k * Z[k], k >= 0); the stored a_k carry the sign they are added with.
class TCustomIIRFilter : public TCustomFilter {
public:
    bool Anticipate() const { return FAnticipate; }
    void SetAnticipate(bool AValue) { FAnticipate = AValue; }
    long double BackPolate() const { return FBackPolate; }
    void SetBackPolate(long double AValue) { FBackPolate = AValue; }
    // a0 .. aN (a0 = 1, unused) and b0 .. bM, once computed.
    const std::vector<long double>& Poles() const { return FPoles; }
    const std::vector<long double>& Zeros() const { return FZeros; }
    long double PostGain() const { return FPostGain; }

protected:
    TCustomIIRFilter(int32_t ANrSettings, std::string ADescription);
    // Sizes and fills the coefficients from valid settings.
    virtual void CalculateCoefficients() = 0;
    void SetCoefficients(std::vector<long double> APoles, std::vector<long double> AZeros,
                         long double APostGain = 1.0L);

    void DoFilterBlock(long double* AData, size_t ACount) override;
    bool DoFilterDoubles(const double* AIn, double* AOut, size_t ACount) override;
    void DoPrepare() override;
    std::unique_ptr<TCustomFilterState> DoCreateStateCopy() const override;
    void DoReset() override;
    void DoResetValue(long double AXn) override;
    void DoRestoreState(const TCustomFilterState& AState) override;
    void DoSettingChanged(int32_t AIndex) override;

private:
    bool FAnticipate = true;
    long double FBackPolate = 0;
    std::vector<long double> FFilterStateP, FFilterStateZ;
    std::vector<long double> FPoles, FZeros;
    long double FPostGain = 1.0L;
};

// Creates the filter a text names, with its settings, or none for an unknown name or misplaced brackets.
std::unique_ptr<TCustomFilter> CreateFilterFromStr(const std::string& AText);
// The filter table's names in the order the factory tries them.
const std::vector<std::string>& FilterNames();

} // namespace hypnova
