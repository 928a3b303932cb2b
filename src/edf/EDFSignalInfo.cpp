// The signal blocks of a header: parsing and rebuilding their fields, calibration, the logarithmic-float
// convention and the EDF+ annotation signal.
#include "edf/EDFHeaderInfo.h"

#include <algorithm>
#include <cmath>

#include "common/Format.h"
#include "common/RealMath.h"
#include "common/StrUtils.h"

namespace hypnova {

// --- TCustomEDFSignalInfo --------------------------------------------------------------------------------

TCustomEDFSignalInfo::TCustomEDFSignalInfo(TCustomBaseEDFFile* AOwner) : TCustomEDFFileHeaderInfo(AOwner) {
    for (const size_t i : {siSignalLabel, siTransducertype, siPhysiDim, siPrefilter, siReserved})
        FFieldValid[i] = true;
}

void TCustomEDFSignalInfo::SetSignalLabel(const std::string& AValue) {
    CheckWritable();
    Change(FSignalLabel, TrimRight(AValue));
    FFieldValid[siSignalLabel] = TextValid(AValue);
}

void TCustomEDFSignalInfo::SetTransducerType(const std::string& AValue) {
    CheckWritable();
    Change(FTransducerType, TrimRight(AValue));
    FFieldValid[siTransducertype] = TextValid(AValue);
}

void TCustomEDFSignalInfo::SetPhysiDim(const std::string& AValue) {
    CheckWritable();
    Change(FPhysiDim, TrimRight(AValue));
    FFieldValid[siPhysiDim] = TextValid(AValue);
}

std::string TCustomEDFSignalInfo::PhysiDim() const {
    return IsLogFloat() ? FLogFloat_PhysiDim : FPhysiDim;
}

void TCustomEDFSignalInfo::SetPhysiMin(double AValue) {
    CheckWritable();
    Change(FPhysiMin, AValue);
    FFieldValid[siPhysiMin] = true;
    Recalibrate();
}

void TCustomEDFSignalInfo::SetPhysiMax(double AValue) {
    CheckWritable();
    Change(FPhysiMax, AValue);
    FFieldValid[siPhysiMax] = true;
    Recalibrate();
}

void TCustomEDFSignalInfo::SetDigiMin(int16_t AValue) {
    CheckWritable();
    Change(FDigiMin, AValue);
    FFieldValid[siDigiMin] = true;
    Recalibrate();
}

void TCustomEDFSignalInfo::SetDigiMax(int16_t AValue) {
    CheckWritable();
    Change(FDigiMax, AValue);
    FFieldValid[siDigiMax] = true;
    Recalibrate();
}

void TCustomEDFSignalInfo::SetPreFilter(const std::string& AValue) {
    CheckWritable();
    Change(FPreFilter, TrimRight(AValue));
    FFieldValid[siPrefilter] = TextValid(AValue);
}

void TCustomEDFSignalInfo::SetNrSamples(int32_t AValue) {
    CheckWritable();
    if (FDataExists && AValue != FNrSamples)
        throw EDataFileDataExists(kDataFileDataExists);
    Change(FNrSamples, AValue);
    FFieldValid[siNrSamples] = AValue > 0;
}

void TCustomEDFSignalInfo::SetReserved(const std::string& AValue) {
    CheckWritable();
    Change(FReserved, TrimRight(AValue));
    FFieldValid[siReserved] = TextValid(AValue);
}

void TCustomEDFSignalInfo::Recalibrate() {
    FCalibrated = FFieldValid[siPhysiMin] && FFieldValid[siPhysiMax] && FFieldValid[siDigiMin] &&
                  FFieldValid[siDigiMax] && FDigiMax != FDigiMin && FPhysiMax != FPhysiMin;
    FPhysiDigiRatio =
        FCalibrated ? (static_cast<long double>(FPhysiMax) - FPhysiMin) / (FDigiMax - FDigiMin) : 0;
}

double TCustomEDFSignalInfo::DigiToPhysi(int32_t ADigital) const {
    if (!FCalibrated)
        throw EConvertError("Signal is not calibrated.");
    return static_cast<double>((ADigital - FDigiMin) * FPhysiDigiRatio + FPhysiMin);
}

int32_t TCustomEDFSignalInfo::PhysiToDigi(double APhysical) const {
    if (!FCalibrated)
        throw EConvertError("Signal is not calibrated.");
    const long double value = (APhysical - FPhysiMin) * (1 / FPhysiDigiRatio) + FDigiMin;
    const long double limited = std::clamp<long double>(value, -2147483647.0L, 2147483647.0L);
    return static_cast<int32_t>(Round(limited));
}

void TCustomEDFSignalInfo::SetSignalInfoRecord(const TEDFSignalInfoRaw& ARaw) {
    const TEDFSignalInfoRaw raw = ARaw;
    FSignalInfoRaw.Assign(raw);
    FFieldValid.fill(false);
    const bool readOnly = FReadOnly;
    FReadOnly = false;

    SetSignalLabel(raw.SignalLabel());
    SetTransducerType(raw.Transducertype());
    SetPhysiDim(raw.PhysiDim());
    long double real = 0;
    if (TryParseReal(raw.PhysiMin(), real))
        SetPhysiMin(static_cast<double>(real));
    if (TryParseReal(raw.PhysiMax(), real))
        SetPhysiMax(static_cast<double>(real));
    auto parseDigital = [&](const std::string& AText, void (TCustomEDFSignalInfo::*ASetter)(int16_t)) {
        int32_t value = 0;
        if (TryStrToInt(Trim(AText), value) && value >= -32768 && value <= 32767) {
            (this->*ASetter)(static_cast<int16_t>(value));
            return;
        }
        long double number = 0;
        if (!FStrictChecking && TryParseReal(AText, number) && number == std::trunc(number) &&
            number >= -32768 && number <= 32767)
            (this->*ASetter)(static_cast<int16_t>(number));
    };
    parseDigital(raw.DigiMin(), &TCustomEDFSignalInfo::SetDigiMin);
    parseDigital(raw.DigiMax(), &TCustomEDFSignalInfo::SetDigiMax);
    if (FFieldValid[siDigiMin] && FFieldValid[siDigiMax] && !(FDigiMin < FDigiMax)) {
        FFieldValid[siDigiMin] = false;
        FFieldValid[siDigiMax] = false;
    }
    SetPreFilter(raw.Prefilter());
    int32_t samples = 0;
    if (TryStrToInt(Trim(raw.NrSamples()), samples))
        SetNrSamples(samples);
    SetReserved(raw.Reserved());
    FModified = false;

    if (FStrictChecking) {
        const bool plainSeparators = FDecimalSeparator == '.' && FThousandSeparator == '\0';
        if (!IsLeftAligned(raw.PhysiMin()) || !plainSeparators)
            FFieldValid[siPhysiMin] = false;
        if (!IsLeftAligned(raw.PhysiMax()) || !plainSeparators)
            FFieldValid[siPhysiMax] = false;
        if (!IsLeftAligned(raw.DigiMin()))
            FFieldValid[siDigiMin] = false;
        if (!IsLeftAligned(raw.DigiMax()))
            FFieldValid[siDigiMax] = false;
        if (!IsLeftAligned(raw.NrSamples()))
            FFieldValid[siNrSamples] = false;
    }
    Recalibrate();
    FReadOnly = readOnly;
}

bool TCustomEDFSignalInfo::SignalInfoRecord(TEDFSignalInfoRaw& ARaw) const {
    try {
        ARaw.Clear();
        auto put = [&](size_t AIndex, const std::string& AText) {
            if (GetFieldValid(AIndex))
                ARaw.SetField(AIndex, AText);
        };
        auto putReal = [&](size_t AIndex, double AValue) {
            try {
                put(AIndex, HeaderRealToText(AValue, FDecimalSeparator));
            } catch (const EConvertError&) {
                ARaw.SetField(AIndex, "");
            }
        };
        put(siSignalLabel, FSignalLabel);
        put(siTransducertype, FTransducerType);
        put(siPhysiDim, FPhysiDim);
        putReal(siPhysiMin, FPhysiMin);
        putReal(siPhysiMax, FPhysiMax);
        put(siDigiMin, std::to_string(FDigiMin));
        put(siDigiMax, std::to_string(FDigiMax));
        put(siPrefilter, FPreFilter);
        put(siNrSamples, std::to_string(FNrSamples));
        put(siReserved, FReserved);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void TCustomEDFSignalInfo::Assign(const TCustomEDFSignalInfo& ASource) {
    FStrictChecking = ASource.FStrictChecking;
    FDecimalSeparator = ASource.FDecimalSeparator;
    FThousandSeparator = ASource.FThousandSeparator;
    SetSignalLabel(ASource.FSignalLabel);
    SetTransducerType(ASource.FTransducerType);
    SetPhysiDim(ASource.FPhysiDim);
    SetPhysiMin(ASource.FPhysiMin);
    SetPhysiMax(ASource.FPhysiMax);
    SetDigiMin(ASource.FDigiMin);
    SetDigiMax(ASource.FDigiMax);
    SetPreFilter(ASource.FPreFilter);
    SetNrSamples(ASource.FNrSamples);
    SetReserved(ASource.FReserved);
    FFieldValid = ASource.FFieldValid;
    Recalibrate();
}

bool TCustomEDFSignalInfo::IsLogFloat() const {
    static const std::string kTemplate = "sign*LN[sign*()/()]/()";
    if (!DataValid())
        return false;
    const size_t at = FPreFilter.find(kTemplate.substr(0, 14));
    if (at == std::string::npos || FPreFilter.size() < at + 46)
        return false;
    const std::string part = FPreFilter.substr(at, 46);
    const std::string slot1 = part.substr(14, 8), slot2 = part.substr(25, 8), slot3 = part.substr(37, 8);
    const std::string rest =
        part.substr(0, 14) + part.substr(22, 3) + part.substr(33, 4) + part.substr(45, 1);
    if (rest != kTemplate || FPhysiDim != "Filtered" || FDigiMin != -32767 || FDigiMax != 32767 ||
        FPhysiMin != -32767 || FPhysiMax != 32767)
        return false;
    long double ymin = 0, a = 0;
    if (!IsLeftAligned(slot1) || !IsLeftAligned(slot2) || !IsLeftAligned(slot3) ||
        !TryParseReal(slot2, ymin) || !TryParseReal(slot3, a))
        return false;
    FLogFloat_PhysiDim = Trim(slot1);
    FLogFloat_Ymin = static_cast<double>(ymin);
    FLogFloat_a = static_cast<double>(a);
    return true;
}

bool TEDFPlusSignalInfo::GetFieldValid(size_t AIndex) const {
    const bool valid = TCustomEDFSignalInfo::GetFieldValid(AIndex);
    if ((AIndex == siDigiMin || AIndex == siDigiMax) && FFieldValid[siDigiMin] && FFieldValid[siDigiMax])
        return valid && FDigiMin < FDigiMax;
    return valid;
}

bool TEDFPlusSignalInfo::IsAnnotationSignal() const {
    return DataValid() && FSignalLabel == "EDF Annotations" && FDigiMin == -32768 && FDigiMax == 32767 &&
           FPhysiMin != FPhysiMax && FPhysiDim.empty() && FTransducerType.empty() && FPreFilter.empty() &&
           FReserved.empty();
}

} // namespace hypnova
