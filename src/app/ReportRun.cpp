#include "app/ReportRun.h"

#include <cstdio>

#include "applog/ApplicationLog.h"
#include "common/Format.h"
#include "common/dDisk.h"

namespace hypnova {

namespace {

constexpr size_t kShortestBaseName = 5;

}  // namespace

std::string FindOverviewFile(const std::string& AAnnotationFile, const std::string& AOverviewDir, int32_t AYear,
                             std::string& AChosenDir) {
    const std::string year = IntToStr(AYear);
    const std::string yearDir = AOverviewDir.empty() ? year : JoinPath(AOverviewDir, year);
    AChosenDir = DirectoryExists(yearDir) ? yearDir : AOverviewDir;
    if (AChosenDir.empty() || !DirectoryExists(AChosenDir)) return {};
    std::string base = ChangeFileExt(ExtractFileName(AAnnotationFile), "");
    const std::string extension = ExtractFileExt(AAnnotationFile);
    for (;;) {
        const std::string candidate = JoinPath(AChosenDir, base + "_overview" + extension);
        if (FileExists(candidate)) return candidate;
        if (base.size() <= kShortestBaseName) return {};
        base.pop_back();
    }
}

TLetterCaseVariants ReportLetterCaseVariants(TCustomEDFplusAnnotationList& AList, bool AIgnoreLetterCase) {
    TLetterCaseVariants variants = FindLetterCaseVariants(AList, AIgnoreLetterCase);
    const std::string message = variants.Message();
    if (!message.empty()) {
        ApplicationLog().LogWarning(message, kLogLevelWarning);
        std::fprintf(stderr, "%s\n", message.c_str());
    }
    return variants;
}

}  // namespace hypnova
