// The template model: a report as the tree of components its file holds, every element and attribute kept in
// order, so that a template loaded and saved again (by the designer too) loses nothing it did not understand.
// Typed properties are read from the attributes when they are needed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Exceptions.h"

namespace hypnova {

// A template that cannot be loaded or saved.
HYPNOVA_EXCEPTION_CLASS(EfrxTemplateError, Exception);

class TfrxComponent {
public:
    explicit TfrxComponent(std::string AClassName) : FClassName(std::move(AClassName)) {}
    TfrxComponent(const TfrxComponent&) = delete;
    TfrxComponent& operator=(const TfrxComponent&) = delete;

    // The element name: "TfrxMemoView", "TfrxMasterData", ...; "#comment" and "#text" for the other nodes.
    const std::string& ClassName() const { return FClassName; }
    bool IsElement() const { return !FClassName.empty() && FClassName[0] != '#'; }
    // The text of a comment or text node.
    const std::string& Content() const { return FContent; }
    void SetContent(std::string AValue) { FContent = std::move(AValue); }

    const std::vector<std::pair<std::string, std::string>>& Attributes() const { return FAttributes; }
    // Replaces the whole list, in the order given (the designer's undo puts lists back as they were).
    void SetAttributeList(std::vector<std::pair<std::string, std::string>> AValue) {
        FAttributes = std::move(AValue);
    }
    bool Has(std::string_view AName) const;
    std::string Get(std::string_view AName, const std::string& ADefault = std::string()) const;
    double GetFloat(std::string_view AName, double ADefault) const;
    int32_t GetInteger(std::string_view AName, int32_t ADefault) const;
    bool GetBoolean(std::string_view AName, bool ADefault) const;
    // Replaces the attribute in its place, or appends it.
    void Set(std::string_view AName, const std::string& AValue);
    void SetFloat(std::string_view AName, double AValue);
    void Remove(std::string_view AName);

    std::string Name() const { return Get("Name"); }
    TfrxComponent* Parent() const { return FParent; }
    const std::vector<std::unique_ptr<TfrxComponent>>& Children() const { return FChildren; }
    // The child elements, without comments and text.
    std::vector<TfrxComponent*> Elements() const;
    TfrxComponent& Add(std::unique_ptr<TfrxComponent> AChild);
    TfrxComponent& Insert(size_t AIndex, std::unique_ptr<TfrxComponent> AChild);
    std::unique_ptr<TfrxComponent> Extract(const TfrxComponent* AChild);
    // The first element of that name in this subtree (itself included), letter case ignored.
    TfrxComponent* Find(std::string_view AName);

private:
    std::string FClassName;
    std::string FContent;
    std::vector<std::pair<std::string, std::string>> FAttributes;
    std::vector<std::unique_ptr<TfrxComponent>> FChildren;
    TfrxComponent* FParent = nullptr;
};

// Kinds of band, in the order a page prints them.
enum class TfrxBandKind {
    bkNone,
    bkReportTitle,
    bkPageHeader,
    bkHeader,
    bkMasterData,
    bkFooter,
    bkGroupHeader,
    bkGroupFooter,
    bkReportSummary,
    bkPageFooter
};
TfrxBandKind BandKind(const TfrxComponent& AComponent);

class TfrxTemplate {
public:
    TfrxTemplate();

    // EfrxTemplateError for text that is not a template (not XML, truncated, another root, too large) and
    // for a file that cannot be read; the template is unchanged then.
    void LoadFromString(const std::string& AText);
    void LoadFromFile(const std::string& AFileName);
    std::string SaveToString() const;
    // Through a temporary file, so a failed save leaves the old file whole; EfrxTemplateError when it fails.
    void SaveToFile(const std::string& AFileName) const;
    void Clear();

    TfrxComponent& Root() { return *FRoot; }
    const TfrxComponent& Root() const { return *FRoot; }
    // Page 0 is the data page (made when a template has none); the report pages follow.
    std::vector<TfrxComponent*> Pages() const;
    TfrxComponent& DataPage() const;
    std::vector<TfrxComponent*> ReportPages() const;
    TfrxComponent& AddReportPage(const std::string& AName);
    // A name no component of the report has yet: APrefix followed by the first free number.
    std::string UniqueName(const std::string& APrefix) const;

    // Bounds of what a template may hold.
    static constexpr int64_t kMaxFileSize = 32 * 1024 * 1024;
    static constexpr int32_t kMaxDepth = 32;

private:
    void EnsureDataPage();

    std::unique_ptr<TfrxComponent> FRoot;
};

} // namespace hypnova
