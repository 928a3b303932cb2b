#include "annotations/EDFplusAnnotations.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <unordered_map>

#include "common/Format.h"
#include "common/RegExpr.h"
#include "common/StrUtils.h"
#include "edf/EDFFile.h"
#include "edf/EDFplus.h"
#include "edf/TAL.h"

namespace hypnova {

namespace {

struct TAnnotationText {
    int32_t Value;
    const char* Text;
};

// Every known annotation text. The CPAP pressures 10204 to 10216 are generated below.
constexpr TAnnotationText kAnnotationTexts[] = {
    {0, "Recording ends"},
    {1, "Recording starts"},
    {2, "Lights off"},
    {3, "Lights on"},
    {4, "Nap starts"},
    {5, "Nap ends"},
    {6, "Patient-reports Sleep"},
    {7, "Patient-reports No Sleep"},
    {8, "Patient-reports Dream"},
    {9, "Patient-reports No Dream"},
    {1000, "Sleep stage W"},
    {1001, "Sleep stage 1"},
    {1002, "Sleep stage 2"},
    {1003, "Sleep stage 3"},
    {1004, "Sleep stage 4"},
    {1005, "Sleep stage R"},
    {1006, "Movement time"},
    {1007, "Sleep stage ?"},
    {1008, "Sleep stage N1"},
    {1009, "Sleep stage N2"},
    {1010, "Sleep stage N3"},
    {2000, "Obstructive apnea"},
    {2001, "Central apnea"},
    {2002, "Mixed apnea"},
    {2003, "Apnea"},
    {2004, "Obstructive hypopnea"},
    {2005, "Central hypopnea"},
    {2006, "Hypopnea"},
    {2007, "RERA"},
    {2008, "Hypoventilation"},
    {2009, "CS breathing"},
    {2010, "Periodic breathing"},
    {2011, "Desaturation"},
    {3000, "Limb movement"},
    {3002, "PLMS"},
    {4000, "EEG arousal"},
    {5000, "Sinus Tachycardia"},
    {5001, "WC tachycardia"},
    {5002, "NC tachycardia"},
    {5003, "Bradycardia"},
    {5004, "Asystole"},
    {5005, "Atrial fibrillation"},
    {5006, "ECG Artifact"},
    {5007, "R-peak"},
    {6000, "Bruxism"},
    {6001, "RBD"},
    {6002, "RMD"},
    {6003, "RWA epoch"},
    {10001, "HypoFlow"},
    {10002, "HypoFlow*"},
    {10003, "ApnoFlow"},
    {10004, "ApnoFlow*"},
    {10005, "ApnoEffort"},
    {10006, "ApnoEffort*"},
    {10007, "AdjustThresholds"},
    {10100, "Prone"},
    {10101, "Upside down"},
    {10102, "Left"},
    {10103, "Right"},
    {10104, "Upright"},
    {10105, "Supine"},
    {10200, "CPAP OFF"},
    {10300, "Split"},
    {10400, "Snoring"},
};

constexpr int32_t kCPAPBase = 10200;

// The ranges whose values are one kind.
constexpr std::array<std::pair<int32_t, int32_t>, 12> kKinds{{{0, 1},
                                                              {2, 3},
                                                              {4, 5},
                                                              {6, 9},
                                                              {1000, 1010},
                                                              {2000, 2008},
                                                              {2009, 2010},
                                                              {5000, 5006},
                                                              {3000, 3000},
                                                              {4000, 4000},
                                                              {6003, 6003},
                                                              {10200, 10216}}};

std::vector<int32_t> Range(int32_t AFirst, int32_t ALast) {
    std::vector<int32_t> values(static_cast<size_t>(ALast - AFirst + 1));
    std::iota(values.begin(), values.end(), AFirst);
    return values;
}

std::string Anchored(int32_t AValue) {
    return "^" + TCustomEDFplusAnnotations::ValueToStr(AValue) + "$";
}

} // namespace

std::string TCustomEDFplusAnnotations::ValueToStr(int32_t AValue) {
    if (AValue >= kCPAPBase + 4 && AValue <= kCPAPBase + 16)
        return Format("CPAP %dcm H2O", {AValue - kCPAPBase});
    for (const TAnnotationText& entry : kAnnotationTexts)
        if (entry.Value == AValue)
            return entry.Text;
    throw EEDFplusAnnotations("Invalid annotation value");
}

TCustomEDFplusAnnotations::TCustomEDFplusAnnotations(std::vector<int32_t> AValues, std::string ARegExpr)
    : FValues(std::move(AValues)), FRegExpr(std::move(ARegExpr)) {
    FTexts.reserve(FValues.size());
    for (const int32_t value : FValues)
        FTexts.push_back(ValueToStr(value));
}

std::vector<std::string> TCustomEDFplusAnnotations::Annotations() const {
    return FTexts;
}

int32_t TCustomEDFplusAnnotations::ToValue(std::string_view AAnnotation) const {
    for (size_t i = 0; i < FTexts.size(); ++i)
        if (SameText(FTexts[i], AAnnotation))
            return FValues[i];
    return -1;
}

bool TCustomEDFplusAnnotations::SameKind(int32_t AValue1, int32_t AValue2) {
    if (AValue1 == AValue2)
        return true;
    return std::any_of(kKinds.begin(), kKinds.end(), [&](const auto& kind) {
        return AValue1 >= kind.first && AValue1 <= kind.second && AValue2 >= kind.first &&
               AValue2 <= kind.second;
    });
}

bool TCustomEDFplusAnnotations::SameKind(std::string_view AAnnotation1, std::string_view AAnnotation2) const {
    return SameKind(ToValue(AAnnotation1), ToValue(AAnnotation2));
}

TEDFplusRKSleepAnnotations::TEDFplusRKSleepAnnotations()
    : TCustomEDFplusAnnotations(Range(1000, 1007), "(^Sleep\\ stage\\ [W1234R\\?]$|^Movement\\ time$)") {}

TEDFplusAASMSleepAnnotations::TEDFplusAASMSleepAnnotations()
    : TCustomEDFplusAnnotations({1000, 1008, 1009, 1010, 1005, 1007},
                                "(^Sleep\\ stage\\ (W|N1|N2|N3|R|\\?)$)") {}

TEDFplusAllSleepAnnotations::TEDFplusAllSleepAnnotations()
    : TCustomEDFplusAnnotations(Range(1000, 1010),
                                "(^Sleep\\ stage\\ ([W1234R\\?]|(N[123]))$|^Movement\\ time$)") {}

TEDFplusApneaAnnotations::TEDFplusApneaAnnotations()
    : TCustomEDFplusAnnotations(
          Range(2000, 2007),
          "(^(Obstructive|Central|Mixed)\\ apnea$|^Apnea$|^(Obstructive|Central)\\ hypopnea$|"
          "^Hypopnea$|^RERA$)") {}

TEDFplusOtherRespirationAnnotations::TEDFplusOtherRespirationAnnotations()
    : TCustomEDFplusAnnotations({2009, 2010, 2008},
                                "(^CS\\ breathing$|^Periodic\\ breathing$|^Hypoventilation$)") {}

// The capitals of "Tachycardia" and "Fibrillation" differ from the value texts; stored files rely on them.
TEDFplusECGAnnotations::TEDFplusECGAnnotations()
    : TCustomEDFplusAnnotations(Range(5000, 5007),
                                "(^Sinus\\ Tachycardia$|^WC\\ Tachycardia$|^NC\\ Tachycardia$|^Bradycardia$|"
                                "^Asystole$|^Atrial\\ Fibrillation$|^ECG\\ Artifact$|^R-peak$)") {}

TEDFplusLMAnnotations::TEDFplusLMAnnotations() : TCustomEDFplusAnnotations({3000}, "(^Limb\\ movement$)") {}

bool TEDFplusLMAnnotations::SameKind(std::string_view AAnnotation) const {
    const int32_t value = ToValue(AAnnotation);
    return value >= AnnotationsIdx().front() && value <= AnnotationsIdx().back();
}

TEDFplusBodyPosAnnotations::TEDFplusBodyPosAnnotations()
    : TCustomEDFplusAnnotations(Range(10100, 10105), Format("(^%s$|^%s$|^%s$|^%s$|^%s$|^%s$|^%s$)",
                                                            {"Prone", "Upside down", "Left", "Right",
                                                             "Upright", "Supine", "Unknown"})) {}

TEDFplusExtendedAnnotations::TEDFplusExtendedAnnotations()
    : TCustomEDFplusAnnotations(
          {2,     3,     0,     1,     4,    5,    6,    8,    2000, 2001,  2002,  2003,
           2004,  2005,  2006,  2007,  2008, 2009, 2010, 3000, 1000, 1001,  1002,  1003,
           1004,  1005,  1006,  1007,  1008, 1009, 1010, 4000, 2011, 10001, 10002, 10003,
           10004, 10005, 10006, 10007, 5000, 5001, 5002, 5003, 5004, 5005,  5006},
          "(^Lights\\ (off|on)$|^Recording\\ (starts|ends)$|^Nap\\ (starts|ends)$|"
          "^(Obstructive|Central|Mixed)\\ apnea$|^Apnea$|^(Obstructive|Central)\\ "
          "hypopnea$|^Hypopnea$|^RERA$|"
          "^Hypoventilation$|^Periodic\\ breathing$|^CS\\ breathing$|^Limb\\ movement$|"
          "^Sleep\\ stage\\ ([W1234R\\?]|N[123])$|^Movement\\ time$|^EEG\\ arousal$|^Desaturation$|"
          "^Sinus\\ Tachycardia$|^WC\\ Tachycardia$|^NC\\ Tachycardia$|^Bradycardia$|^Asystole$|"
          "^Atrial\\ Fibrillation$|^ECG\\ Artifact$)") {}

TEDFplusNapAnnotations::TEDFplusNapAnnotations()
    : TCustomEDFplusAnnotations({4, 5}, "^Nap\\ (starts|ends)$") {}

TEDFplusPatientReportsAnnotations::TEDFplusPatientReportsAnnotations()
    : TCustomEDFplusAnnotations({6, 7, 8, 9}, "^Patient-reports\\ (No\\ |)(Sleep|Dream)") {}

TEDFplusCPAPpressureAnnotations::TEDFplusCPAPpressureAnnotations()
    : TCustomEDFplusAnnotations(
          [] {
              std::vector<int32_t> values{kCPAPBase};
              for (int32_t pressure = 4; pressure <= 16; ++pressure)
                  values.push_back(kCPAPBase + pressure);
              return values;
          }(),
          "^CPAP\\ ((OFF)|(4|5|6|7|8|9|10|11|12|13|14|15|16)cm\\ H2O)$") {}

// The value's text is "Split"; split markers are selected by the expression alone.
TEDFplusSplitReportAnnotations::TEDFplusSplitReportAnnotations()
    : TCustomEDFplusAnnotations({10300}, "^!?Split\\ report$") {}

TEDFplusDesaturationAnnotations::TEDFplusDesaturationAnnotations()
    : TCustomEDFplusAnnotations({2011}, Anchored(2011)) {}

TEDFplusSnoringAnnotations::TEDFplusSnoringAnnotations()
    : TCustomEDFplusAnnotations({10400}, Anchored(10400)) {}

TEDFplusEEGArousalAnnotations::TEDFplusEEGArousalAnnotations()
    : TCustomEDFplusAnnotations({4000}, Anchored(4000)) {}

TEDFplusRWAAnnotations::TEDFplusRWAAnnotations() : TCustomEDFplusAnnotations({6003}, Anchored(6003)) {}

TSleepStagingMode GetSleepStagingMode(const TCustomBaseEDFFile* AFile, TSleepStagingMode ADefault) {
    if (!AFile || !AFile->HasFileInfo())
        return ADefault;
    const std::string info = Trim(AFile->FileInfo().RecordingOtherInfo());
    if (FindText(info, "SleepScoring=R&K") != std::string::npos)
        return ssmRK;
    if (FindText(info, "SleepScoring=AASM2007") != std::string::npos)
        return ssmAASM2007;
    return ADefault;
}

bool AnnotationExists(TCustomEDFplusAnnotationList& AList, const std::string& ARegExpr, bool AMatch,
                      const IHPDateTime& AStart, const IHPDateTime& AEnd) {
    auto* list = dynamic_cast<TEDFplusAnnotationList*>(&AList);
    TEDFPlusAnnotation* annotation = nullptr;
    if (!list || !list->SelectFirst(annotation))
        return false;
    long double start = annotation->TemporalStart();
    long double end = annotation->TemporalEnd();
    do
        end = std::max(end, annotation->TemporalEnd());
    while (list->SelectNext(annotation));
    const IHPDateTime& fileStart = list->FileStartDateTime();
    if (fileStart && AStart)
        start = std::max(start, AStart->SecDifference(fileStart));
    if (fileStart && AEnd)
        end = std::min(end, AEnd->SecDifference(fileStart));
    TEDFplusAnnotationListIterator iterator;
    iterator.SetEDFplusTAL(list);
    iterator.SetRegExprFilterStr(ARegExpr);
    iterator.SetMatchRegExpr(AMatch);
    iterator.SetTstart(start);
    iterator.SetTend(end);
    return iterator.SelectFirst();
}

namespace {

// The groups whose expressions the analyses and pictures filter with.
std::vector<const TCustomEDFplusAnnotations*> FilteredGroups() {
    return {&TEDFplusAllSleepAnnotations::Group(),
            &TEDFplusApneaAnnotations::Group(),
            &TEDFplusOtherRespirationAnnotations::Group(),
            &TEDFplusECGAnnotations::Group(),
            &TEDFplusLMAnnotations::Group(),
            &TEDFplusBodyPosAnnotations::Group(),
            &TEDFplusNapAnnotations::Group(),
            &TEDFplusPatientReportsAnnotations::Group(),
            &TEDFplusCPAPpressureAnnotations::Group(),
            &TEDFplusDesaturationAnnotations::Group(),
            &TEDFplusEEGArousalAnnotations::Group(),
            &TEDFplusRWAAnnotations::Group()};
}

// At most this many texts are named in the message.
constexpr size_t kNamedTextsMax = 20;

} // namespace

std::string TLetterCaseVariants::Message() const {
    if (Count == 0)
        return {};
    std::string texts;
    size_t named = 0;
    for (const auto& [text, count] : Texts) {
        if (named++ == kNamedTextsMax) {
            texts += ", ...";
            break;
        }
        texts += Format("%s\"%s\" (%d)", {texts.empty() ? "" : ", ", text, count});
    }
    return Count == 1
               ? "1 annotation differs from the standard text only in letter case and was not analysed: " +
                     texts
               : Format("%d annotations differ from the standard text only in letter case and were not "
                        "analysed: %s",
                        {Count, texts});
}

TLetterCaseVariants FindLetterCaseVariants(TCustomEDFplusAnnotationList& AList, bool AIgnoreLetterCase) {
    TLetterCaseVariants result;
    if (AIgnoreLetterCase)
        return result;
    struct TFilter {
        const TCustomEDFplusAnnotations* Group;
        TRegExprAnd AsWritten, IgnoringCase;
    };
    std::vector<TFilter> filters;
    for (const TCustomEDFplusAnnotations* group : FilteredGroups()) {
        TFilter& filter = filters.emplace_back(
            TFilter{group, TRegExprAnd(group->RegExpr()), TRegExprAnd(group->RegExpr())});
        filter.IgnoringCase.SetIgnoreCase(true);
    }
    // A night holds few distinct texts: each is judged once.
    std::unordered_map<std::string, bool> verdicts;
    auto leftOut = [&](const std::string& AText) {
        return std::any_of(filters.begin(), filters.end(), [&](const TFilter& AFilter) {
            return AFilter.Group->ToValue(AText) >= 0 && AFilter.IgnoringCase.Match(AText) &&
                   !AFilter.AsWritten.Match(AText);
        });
    };
    TEDFPlusAnnotation* annotation = nullptr;
    for (bool found = AList.SelectFirst(annotation); found; found = AList.SelectNext(annotation)) {
        const std::string text = StripLinkedSignalLabel(annotation->Annotation());
        auto [verdict, isNew] = verdicts.try_emplace(text, false);
        if (isNew)
            verdict->second = leftOut(text);
        if (!verdict->second)
            continue;
        ++result.Count;
        ++result.Texts[text];
    }
    return result;
}

int32_t SleepStageIndexOfValue(int32_t AValue) {
    switch (AValue) {
    case 1000:
        return 0;
    case 1001:
    case 1008:
        return 1;
    case 1002:
    case 1009:
        return 2;
    case 1003:
    case 1010:
        return 3;
    case 1004:
        return 4;
    case 1005:
        return 5;
    case 1006:
        return 6;
    case 1007:
        return 7;
    default:
        return 8;
    }
}

} // namespace hypnova
