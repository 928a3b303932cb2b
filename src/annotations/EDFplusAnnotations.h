// The annotation vocabulary: every annotation text the analyses know with its value, the groups the
// analyses sort them into with their match expressions, the sleep-staging rule of a recording and a test
// whether an annotation list holds an annotation of a kind.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/Exceptions.h"
#include "edf/HPDateTime.h"

namespace hypnova {

HYPNOVA_EXCEPTION_CLASS(EEDFplusAnnotations, Exception);

enum class TSleepStagingMode { ssmRK, ssmAASM2007 };
using enum TSleepStagingMode;

// A group: its values in order and its expression. Groups are stateless; each class has one instance.
class TCustomEDFplusAnnotations {
public:
    virtual ~TCustomEDFplusAnnotations() = default;

    const std::vector<int32_t>& AnnotationsIdx() const { return FValues; }
    const std::string& RegExpr() const { return FRegExpr; }
    // The texts of the values, in the same order.
    std::vector<std::string> Annotations() const;
    // EEDFplusAnnotations "Invalid annotation value" for a value without a text.
    static std::string ValueToStr(int32_t AValue);
    // The value of a text among this group's texts (whole text, ASCII letter case ignored); -1 otherwise.
    int32_t ToValue(std::string_view AAnnotation) const;
    // Equal values, or both in one of the ranges that form a kind.
    static bool SameKind(int32_t AValue1, int32_t AValue2);
    bool SameKind(std::string_view AAnnotation1, std::string_view AAnnotation2) const;

protected:
    TCustomEDFplusAnnotations(std::vector<int32_t> AValues, std::string ARegExpr);

private:
    std::vector<int32_t> FValues;
    std::string FRegExpr;
    // The texts of the values, made once: ToValue runs for every annotation an analysis walks.
    std::vector<std::string> FTexts;
};

#define HYPNOVA_ANNOTATION_GROUP(Name)                                                                       \
    class Name : public TCustomEDFplusAnnotations {                                                          \
    public:                                                                                                  \
        Name();                                                                                              \
        static const Name& Group() {                                                                         \
            static const Name group;                                                                         \
            return group;                                                                                    \
        }                                                                                                    \
    }

HYPNOVA_ANNOTATION_GROUP(TEDFplusRKSleepAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusAASMSleepAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusAllSleepAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusApneaAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusOtherRespirationAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusECGAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusBodyPosAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusExtendedAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusNapAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusPatientReportsAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusCPAPpressureAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusSplitReportAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusDesaturationAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusSnoringAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusEEGArousalAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusRWAAnnotations);

#undef HYPNOVA_ANNOTATION_GROUP

// The limb-movement group also tells whether one text is of its kind.
class TEDFplusLMAnnotations : public TCustomEDFplusAnnotations {
public:
    TEDFplusLMAnnotations();
    static const TEDFplusLMAnnotations& Group() {
        static const TEDFplusLMAnnotations group;
        return group;
    }
    using TCustomEDFplusAnnotations::SameKind;
    // ToValue of the text lies between the first and the last value of the group.
    bool SameKind(std::string_view AAnnotation) const;
};

// The index of a sleep-stage value: W 0, stages 1 to 4 (N1 to N3 alike) 1 to 4, R 5, movement time 6,
// "Sleep stage ?" 7; 8 for any other value.
int32_t SleepStageIndexOfValue(int32_t AValue);

class TCustomBaseEDFFile;
class TCustomEDFplusAnnotationList;

// The staging rule named in the recording field ("SleepScoring=R&K" first, then "SleepScoring=AASM2007",
// letter case ignored); ADefault without a file or a marker.
TSleepStagingMode GetSleepStagingMode(const TCustomBaseEDFFile* AFile, TSleepStagingMode ADefault);

// Whether the list holds an annotation between its first start and last end whose text matches the
// expression (AMatch true) or does not (false). A given start or end narrows that span.
bool AnnotationExists(TCustomEDFplusAnnotationList& AList, const std::string& ARegExpr, bool AMatch,
                      const IHPDateTime& AStart = nullptr, const IHPDateTime& AEnd = nullptr);

// Annotations that a group the analyses filter with knows (by ToValue) and whose expression would select
// them if letter case were ignored, but does not: "Central Apnea" for "Central apnea". The analyses match
// as the expressions are written, so these are not analysed; the run says so instead of dropping them.
struct TLetterCaseVariants {
    int32_t Count = 0;
    std::map<std::string, int32_t> Texts; // text (without its linked-signal label) and how often
    // One line for the log and standard error; empty when there are none.
    std::string Message() const;
};

// Over the whole list. With AIgnoreLetterCase the filters ignore letter case too, so nothing is left out.
TLetterCaseVariants FindLetterCaseVariants(TCustomEDFplusAnnotationList& AList, bool AIgnoreLetterCase);

} // namespace hypnova
