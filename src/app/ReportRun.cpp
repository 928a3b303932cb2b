#include "app/ReportRun.h"

#include <cstdio>

#include "applog/ApplicationLog.h"
#include "common/Format.h"
#include "common/Paths.h"

namespace hypnova {

namespace {

constexpr size_t kShortestBaseName = 5;

} // namespace

std::string FindOverviewFile(const std::string& AAnnotationFile, const std::string& AOverviewDir,
                             int32_t AYear, std::string& AChosenDir) {
    const std::string year = IntToStr(AYear);
    const std::string yearDir = AOverviewDir.empty() ? year : JoinPath(AOverviewDir, year);
    AChosenDir = DirectoryExists(yearDir) ? yearDir : AOverviewDir;
    if (AChosenDir.empty() || !DirectoryExists(AChosenDir))
        return {};
    std::string base = ChangeFileExt(ExtractFileName(AAnnotationFile), "");
    const std::string extension = ExtractFileExt(AAnnotationFile);
    for (;;) {
        const std::string candidate = JoinPath(AChosenDir, base + "_overview" + extension);
        if (FileExists(candidate))
            return candidate;
        if (base.size() <= kShortestBaseName)
            return {};
        base.pop_back();
    }
}

namespace {

// Whether AInput is one of the page files <stem>_<n><ext> of a PNG export to APNGOutput.
bool IsPageFileOf(const std::string& AInput, const std::string& APNGOutput) {
    if (!SameFile(ExtractFileDir(ExpandFileName(AInput)), ExtractFileDir(ExpandFileName(APNGOutput))))
        return false;
    const std::string stem = ExtractFileName(ChangeFileExt(APNGOutput, "")) + "_";
    const std::string extension = ExtractFileExt(APNGOutput).empty() ? ".png" : ExtractFileExt(APNGOutput);
    const std::string name = ExtractFileName(AInput);
    if (name.size() <= stem.size() + extension.size() || name.compare(0, stem.size(), stem) != 0 ||
        name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
        return false;
    const std::string number = name.substr(stem.size(), name.size() - stem.size() - extension.size());
    return number.find_first_not_of("0123456789") == std::string::npos && number[0] != '0';
}

} // namespace

TFileClash FindOutputInputClash(const std::vector<std::string>& AOutputs,
                                const std::vector<std::string>& APNGOutputs,
                                const std::vector<std::string>& AInputs) {
    for (const std::string& input : AInputs) {
        for (const std::string& output : AOutputs)
            if (SameFile(output, input))
                return {output, input};
        for (const std::string& output : APNGOutputs)
            if (SameFile(output, input) || IsPageFileOf(input, output))
                return {output, input};
    }
    return {};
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

} // namespace hypnova
