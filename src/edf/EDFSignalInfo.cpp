// The signal blocks of a header: parsing and rebuilding their fields, calibration, the logarithmic-float
// convention and the EDF+ annotation signal.
#include "edf/EDFHeaderInfo.h"

#include <algorithm>
#include <cmath>

#include "applog/ApplicationLog.h"
#include "common/Format.h"
#include "common/RealMath.h"
#include "common/StrUtils.h"

namespace hypnova {

// --- TCustomEDFSignalInfo --------------------------------------------------------------------------------

TCustomEDFSignalInfo::TCustomEDFSignalInfo(TCustomBaseEDFFile* AOwner) : TCustomEDFFileHeaderInfo(AOwner) {
    // Empty text is an acceptable value for these five fields, so they count as valid from the
    // start. The limits and the sample count have no such default here; their setters and checks
    // have to establish it.
    for (const size_t i : {siSignalLabel, siTransducertype, siPhysiDim, siPrefilter, siReserved})
        FFieldValid[i] = true;
}

void TCustomEDFSignalInfo::SetSignalLabel(const std::string& AValue) {
    CheckWritable();
    Change(FSignalLabel, TrimRight(AValue));
    // The check gets the text as it was passed, trailing spaces included, although the stored
    // value has already lost them.
    CheckText(siSignalLabel, AValue);
}

void TCustomEDFSignalInfo::SetTransducerType(const std::string& AValue) {
    CheckWritable();
    Change(FTransducerType, TrimRight(AValue));
    CheckText(siTransducertype, AValue);
}

void TCustomEDFSignalInfo::SetPhysiDim(const std::string& AValue) {
    CheckWritable();
    Change(FPhysiDim, TrimRight(AValue));
    CheckText(siPhysiDim, AValue);
}

// IsLogFloat has to run first, because a successful match is what fills FLogFloat_PhysiDim. For
// such a signal FPhysiDim itself holds "Filtered", not the unit.
std::string TCustomEDFSignalInfo::PhysiDim() const {
    return IsLogFloat() ? FLogFloat_PhysiDim : FPhysiDim;
}

void TCustomEDFSignalInfo::SetPhysiMin(double AValue) {
    CheckWritable();
    Change(FPhysiMin, AValue);
    // Must come before Recalibrate, which reads the validity flags of all four limits and leaves
    // the signal uncalibrated while one of them is unset.
    MarkValid(siPhysiMin);
    Recalibrate();
}

void TCustomEDFSignalInfo::SetPhysiMax(double AValue) {
    CheckWritable();
    Change(FPhysiMax, AValue);
    MarkValid(siPhysiMax);
    Recalibrate();
}

void TCustomEDFSignalInfo::SetDigiMin(int16_t AValue) {
    CheckWritable();
    Change(FDigiMin, AValue);
    MarkValid(siDigiMin);
    Recalibrate();
}

void TCustomEDFSignalInfo::SetDigiMax(int16_t AValue) {
    CheckWritable();
    Change(FDigiMax, AValue);
    MarkValid(siDigiMax);
    Recalibrate();
}

void TCustomEDFSignalInfo::SetPreFilter(const std::string& AValue) {
    CheckWritable();
    Change(FPreFilter, TrimRight(AValue));
    CheckText(siPrefilter, AValue);
}

void TCustomEDFSignalInfo::SetNrSamples(int32_t AValue) {
    CheckWritable();
    // Once data exists the sample count is frozen. Setting the same number again passes, so an
    // unchanged record can still be parsed or assigned.
    if (FDataExists && AValue != FNrSamples)
        throw EDataFileDataExists(kDataFileDataExists);
    Change(FNrSamples, AValue);
    CheckField(siNrSamples, AValue > 0, [&] { return Format("%d is not above 0", {AValue}); });
}

void TCustomEDFSignalInfo::SetReserved(const std::string& AValue) {
    CheckWritable();
    Change(FReserved, TrimRight(AValue));
    CheckText(siReserved, AValue);
}

// Derives the physical size of one digital step. Limits of -3276.8 to 3276.7 over -32768 to 32767
// give 6553.5 / 65535 = 0.1. The digital span is computed as int, so it can't overflow int16_t.
// Physical limits in reverse order are accepted and give a negative ratio; equal limits leave the
// signal uncalibrated, which also keeps PhysiToDigi from dividing by zero.
void TCustomEDFSignalInfo::Recalibrate() {
    FCalibrated = FFieldValid[siPhysiMin] && FFieldValid[siPhysiMax] && FFieldValid[siDigiMin] &&
                  FFieldValid[siDigiMax] && FDigiMax != FDigiMin && FPhysiMax != FPhysiMin;
    FPhysiDigiRatio =
        FCalibrated ? (static_cast<long double>(FPhysiMax) - FPhysiMin) / (FDigiMax - FDigiMin) : 0;
}

// Linear from the minimum upwards: with a ratio of 0.1, digital 0 becomes 32768 * 0.1 - 3276.8 =
// 0. Values outside the digital limits are extrapolated, not refused.
double TCustomEDFSignalInfo::DigiToPhysi(int32_t ADigital) const {
    if (!FCalibrated)
        throw EConvertError("Signal is not calibrated.");
    return static_cast<double>((ADigital - FDigiMin) * FPhysiDigiRatio + FPhysiMin);
}

int32_t TCustomEDFSignalInfo::PhysiToDigi(double APhysical) const {
    if (!FCalibrated)
        throw EConvertError("Signal is not calibrated.");
    const long double value = (APhysical - FPhysiMin) * (1 / FPhysiDigiRatio) + FDigiMin;
    // Keeps a far-off physical value within int32_t before the cast. The result isn't limited to
    // FDigiMin..FDigiMax, so a caller storing 16-bit samples has to limit it itself.
    const long double limited = std::clamp<long double>(value, -2147483647.0L, 2147483647.0L);
    return static_cast<int32_t>(Round(limited));
}

void TCustomEDFSignalInfo::SetSignalInfoRecord(const TEDFSignalInfoRaw& ARaw) {
    // Parsing works from a copy, so it doesn't depend on what happens to ARaw if that refers to
    // this object's own FSignalInfoRaw.
    const TEDFSignalInfoRaw raw = ARaw;
    FSignalInfoRaw.Assign(raw);
    // Flags from an earlier record must not survive: a field whose text fails to parse below never
    // reaches its setter.
    InvalidateAll();
    FLimitsProblem.clear();
    // The setters call CheckWritable, so the read-only state is lifted while they take over the
    // record and is put back on the last line.
    const bool readOnly = FReadOnly;
    FReadOnly = false;
    const TRawParse parse(*this);

    SetSignalLabel(raw.SignalLabel());
    SetTransducerType(raw.Transducertype());
    SetPhysiDim(raw.PhysiDim());
    // The text is read as long double but tested as double, so a number beyond the double range is
    // reported as too large instead of being stored as infinity.
    auto parsePhysical = [&](size_t AField, void (TCustomEDFSignalInfo::*ASetter)(double)) {
        const std::string& text = raw.Field(AField);
        long double real = 0;
        if (!TryParseReal(text, real))
            CheckField(AField, false, [&] { return Quoted(text) + " is not a number"; });
        else if (!std::isfinite(static_cast<double>(real)))
            CheckField(AField, false, [&] { return Quoted(text) + " is too large"; });
        else
            (this->*ASetter)(static_cast<double>(real));
    };
    parsePhysical(siPhysiMin, &TCustomEDFSignalInfo::SetPhysiMin);
    parsePhysical(siPhysiMax, &TCustomEDFSignalInfo::SetPhysiMax);
    auto parseDigital = [&](size_t AField, void (TCustomEDFSignalInfo::*ASetter)(int16_t)) {
        std::string text = Trim(raw.Field(AField));
        // Devices write whole numbers with a trailing point as well ("-32768.").
        const char point = FDecimalSeparator ? FDecimalSeparator : '.';
        // The point is dropped only after a digit, so a lone "." or "-." still fails. This happens
        // before the strictness test and thus holds for strict checking too.
        if (text.size() > 1 && text.back() == point &&
            std::isdigit(static_cast<unsigned char>(text.end()[-2])))
            text.pop_back();
        int32_t value = 0;
        if (TryStrToInt(text, value) && value >= -32768 && value <= 32767) {
            (this->*ASetter)(static_cast<int16_t>(value));
            return;
        }
        long double number = 0;
        // Without strict checking a real number with no fraction will do: with "." as decimal
        // separator "5.0" is taken as 5, while "5.5" is refused.
        if (!FStrictChecking && TryParseReal(text, number) && number == std::trunc(number) &&
            number >= -32768 && number <= 32767) {
            (this->*ASetter)(static_cast<int16_t>(number));
            return;
        }
        CheckField(AField, false,
                   [&] { return Quoted(raw.Field(AField)) + " is not a whole number from -32768 to 32767"; });
    };
    parseDigital(siDigiMin, &TCustomEDFSignalInfo::SetDigiMin);
    parseDigital(siDigiMax, &TCustomEDFSignalInfo::SetDigiMax);
    // Neither limit can be blamed alone, so both become invalid and the reason is kept for the
    // pair in FLimitsProblem. Equal limits, say 100 and 100, fail as well. If one limit didn't
    // parse, the comparison is skipped.
    if (FFieldValid[siDigiMin] && FFieldValid[siDigiMax] && !(FDigiMin < FDigiMax)) {
        FFieldValid[siDigiMin] = false;
        FFieldValid[siDigiMax] = false;
        FLimitsProblem = Format("digital minimum %d is not below digital maximum %d",
                                {static_cast<int>(FDigiMin), static_cast<int>(FDigiMax)});
    }
    SetPreFilter(raw.Prefilter());
    int32_t samples = 0;
    if (TryStrToInt(Trim(raw.NrSamples()), samples))
        SetNrSamples(samples);
    else
        CheckField(siNrSamples, false, [&] { return Quoted(raw.NrSamples()) + " is not a whole number"; });
    SetReserved(raw.Reserved());
    // The setters above were only taking over a record, which doesn't count as an edit.
    FModified = false;

    // These checks have to follow the setters, which mark a limit valid again. The separator check
    // skips fields already found invalid, so their first problem stays the reported one.
    if (FStrictChecking) {
        const bool plainSeparators = FDecimalSeparator == '.' && FThousandSeparator == '\0';
        for (const size_t field : {siPhysiMin, siPhysiMax}) {
            if (FFieldValid[field] && !plainSeparators)
                CheckField(field, false, [] {
                    return "cannot be checked strictly unless \".\" is the decimal separator and there is no "
                           "thousands separator";
                });
        }
        for (const size_t field : {siPhysiMin, siPhysiMax, siDigiMin, siDigiMax, siNrSamples})
            if (!IsLeftAligned(raw.Field(field)))
                CheckField(field, false, [&] { return Quoted(raw.Field(field)) + " begins with a space"; });
    }
    // The setters calibrated with the flags of that moment. The limits check and the strict checks
    // may have cleared some since, and the calibration has to follow.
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
    } catch (const std::exception& e) {
        ApplicationLog().LogWarning(Format("The header of signal \"%s\" cannot be written: %s",
                                           {FSignalLabel, std::string(e.what())}),
                                    kLogLevelWarning);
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
    // Copied after the setters, because those set flags of their own: a limit invalid in the
    // source would otherwise end up valid here. Recalibrate then works from the copied flags.
    FFieldValid = ASource.FFieldValid;
    FFieldProblem = ASource.FFieldProblem;
    FLimitsProblem = ASource.FLimitsProblem;
    Recalibrate();
}

bool TCustomEDFSignalInfo::IsLogFloat() const {
    static const std::string kTemplate = "sign*LN[sign*()/()]/()";
    if (!DataValid())
        return false;
    // The template is searched without its three slots of 8 characters each. The part up to the
    // first slot is 14 characters long, and the whole is 22 + 3 * 8 = 46. It may start anywhere in
    // the prefilter text.
    const size_t at = FPreFilter.find(kTemplate.substr(0, 14));
    if (at == std::string::npos || FPreFilter.size() < at + 46)
        return false;
    const std::string part = FPreFilter.substr(at, 46);
    const std::string slot1 = part.substr(14, 8), slot2 = part.substr(25, 8), slot3 = part.substr(37, 8);
    // Joins what lies around the slots, which start at 14, 25 and 37, for comparison with the
    // template. In "sign*LN[sign*(uV      )/(0.001   )]/(0.0001  )" the slots give the unit uV,
    // Ymin 0.001 and a 0.0001.
    const std::string rest =
        part.substr(0, 14) + part.substr(22, 3) + part.substr(33, 4) + part.substr(45, 1);
    if (rest != kTemplate || FPhysiDim != "Filtered" || FDigiMin != -32767 || FDigiMax != 32767 ||
        FPhysiMin != -32767 || FPhysiMax != 32767)
        return false;
    long double ymin = 0, a = 0;
    if (!IsLeftAligned(slot1) || !IsLeftAligned(slot2) || !IsLeftAligned(slot3) ||
        !TryParseReal(slot2, ymin) || !TryParseReal(slot3, a))
        return false;
    // The results are stored only after every test has passed, so a failed call leaves the values
    // of the last match. They mean something only right after a true answer.
    FLogFloat_PhysiDim = Trim(slot1);
    FLogFloat_Ymin = static_cast<double>(ymin);
    FLogFloat_a = static_cast<double>(a);
    return true;
}

// Adds the rule that the digital minimum lies below the maximum. The setters accept the limits in
// any order, so with 100 and -100 both fields are reported invalid here while FFieldValid stays as
// it is.
bool TEDFPlusSignalInfo::GetFieldValid(size_t AIndex) const {
    const bool valid = TCustomEDFSignalInfo::GetFieldValid(AIndex);
    if ((AIndex == siDigiMin || AIndex == siDigiMax) && FFieldValid[siDigiMin] && FFieldValid[siDigiMax])
        return valid && FDigiMin < FDigiMax;
    return valid;
}

// The label must match exactly, case included, and the digital limits must span the full 16 bits.
// The physical limits need only differ, and the remaining text fields must be empty.
bool TEDFPlusSignalInfo::IsAnnotationSignal() const {
    return DataValid() && FSignalLabel == "EDF Annotations" && FDigiMin == -32768 && FDigiMax == 32767 &&
           FPhysiMin != FPhysiMax && FPhysiDim.empty() && FTransducerType.empty() && FPreFilter.empty() &&
           FReserved.empty();
}

} // namespace hypnova
