/*
 * Turns report template XML into a tree of TfrxComponent nodes, lets callers read and change that
 * tree, and writes it back as XML. A load builds a separate tree with a stack of open elements and
 * hands it to FRoot after the checks have passed. A parent owns its children through unique_ptr,
 * while FParent is a plain back pointer that Insert sets and Extract clears. EnsureDataPage runs
 * after FRoot is replaced, because DataPage dereferences the page without a test. Replacing the
 * root destroys the old tree, so component pointers taken before a Clear or a successful load must
 * be dropped.
 */
#include "reportengine/Template.h"

#include <QByteArray>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

#include "common/FileText.h"
#include "common/Format.h"
#include "common/Paths.h"
#include "common/StrUtils.h"

namespace hypnova {

namespace {

// Copies the characters out, since the views a stream reader hands over are good only until it
// reads on.
std::string Utf8(const QStringView AText) {
    return AText.toString().toStdString();
}
QString Q(const std::string& AText) {
    return QString::fromStdString(AText);
}

// Looked up by name, so the order of the rows does not matter; a class without a row is bkNone.
constexpr std::pair<std::string_view, TfrxBandKind> kBandKinds[] = {
    {"TfrxReportTitle", TfrxBandKind::bkReportTitle}, {"TfrxPageHeader", TfrxBandKind::bkPageHeader},
    {"TfrxHeader", TfrxBandKind::bkHeader},           {"TfrxMasterData", TfrxBandKind::bkMasterData},
    {"TfrxFooter", TfrxBandKind::bkFooter},           {"TfrxGroupHeader", TfrxBandKind::bkGroupHeader},
    {"TfrxGroupFooter", TfrxBandKind::bkGroupFooter}, {"TfrxReportSummary", TfrxBandKind::bkReportSummary},
    {"TfrxPageFooter", TfrxBandKind::bkPageFooter}};

// Recursive, parent before children. The two '#' kinds are handled first because '#' cannot stand
// in an XML element name.
void Write(QXmlStreamWriter& AWriter, const TfrxComponent& AComponent) {
    if (AComponent.ClassName() == "#comment") {
        AWriter.writeComment(Q(AComponent.Content()));
        return;
    }
    if (AComponent.ClassName() == "#text") {
        AWriter.writeCharacters(Q(AComponent.Content()));
        return;
    }
    AWriter.writeStartElement(Q(AComponent.ClassName()));
    // Attributes have to follow the start tag directly; once a child is written, the writer can no
    // longer add them to this element.
    for (const auto& [name, value] : AComponent.Attributes())
        AWriter.writeAttribute(Q(name), Q(value));
    for (const auto& child : AComponent.Children())
        Write(AWriter, *child);
    AWriter.writeEndElement();
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// TfrxComponent

bool TfrxComponent::Has(std::string_view AName) const {
    // Tells an attribute that is present but empty from a missing one, which Get with its default
    // of "" cannot do.
    return std::any_of(FAttributes.begin(), FAttributes.end(),
                       [&](const auto& A) { return SameText(A.first, AName); });
}

std::string TfrxComponent::Get(std::string_view AName, const std::string& ADefault) const {
    for (const auto& [name, value] : FAttributes)
        if (SameText(name, AName))
            return value;
    return ADefault;
}

// Read with English settings so that a file means the same in every user locale. A missing
// attribute reads as "", and like infinities and NaN it ends up as ADefault.
double TfrxComponent::GetFloat(std::string_view AName, double ADefault) const {
    double value = 0;
    return TryStrToFloat(Get(AName), value, EnglishUSFormatSettings()) && std::isfinite(value) ? value
                                                                                               : ADefault;
}

int32_t TfrxComponent::GetInteger(std::string_view AName, int32_t ADefault) const {
    int32_t value = 0;
    return TryStrToInt(Get(AName), value) ? value : ADefault;
}

// Just the two words count, in any letter case: "1" or an empty value gives ADefault.
bool TfrxComponent::GetBoolean(std::string_view AName, bool ADefault) const {
    const std::string text = Get(AName);
    if (SameText(text, "True"))
        return true;
    if (SameText(text, "False"))
        return false;
    return ADefault;
}

// A match keeps the spelling it already has: Set("left", "5") on an attribute "Left" changes the
// value and leaves the name "Left".
void TfrxComponent::Set(std::string_view AName, const std::string& AValue) {
    for (auto& [name, value] : FAttributes)
        if (SameText(name, AName)) {
            value = AValue;
            return;
        }
    FAttributes.emplace_back(std::string(AName), AValue);
}

void TfrxComponent::SetFloat(std::string_view AName, double AValue) {
    Set(AName, FloatToStr(AValue));
}

void TfrxComponent::Remove(std::string_view AName) {
    std::erase_if(FAttributes, [&](const auto& A) { return SameText(A.first, AName); });
}

// The pointers do not own the components. The list is a snapshot, so children may be added or
// moved while a caller walks it.
std::vector<TfrxComponent*> TfrxComponent::Elements() const {
    std::vector<TfrxComponent*> elements;
    for (const auto& child : FChildren)
        if (child->IsElement())
            elements.push_back(child.get());
    return elements;
}

TfrxComponent& TfrxComponent::Add(std::unique_ptr<TfrxComponent> AChild) {
    return Insert(FChildren.size(), std::move(AChild));
}

// An index past the end appends, which is also how Add works. AChild must not be null.
TfrxComponent& TfrxComponent::Insert(size_t AIndex, std::unique_ptr<TfrxComponent> AChild) {
    HP_ASSERT(AChild != nullptr, kAssertObjectNotAssigned);
    AChild->FParent = this;
    // Taken before the move, which leaves AChild null; the component itself stays at its address
    // on the heap.
    TfrxComponent& child = *AChild;
    FChildren.insert(FChildren.begin() + static_cast<std::ptrdiff_t>(std::min(AIndex, FChildren.size())),
                     std::move(AChild));
    return child;
}

// Hands ownership to the caller. Only direct children are searched, and null comes back when
// AChild is not one of them.
std::unique_ptr<TfrxComponent> TfrxComponent::Extract(const TfrxComponent* AChild) {
    for (auto it = FChildren.begin(); it != FChildren.end(); ++it)
        if (it->get() == AChild) {
            // Moved out before the erase, which would otherwise destroy the component.
            std::unique_ptr<TfrxComponent> child = std::move(*it);
            FChildren.erase(it);
            child->FParent = nullptr;
            return child;
        }
    return nullptr;
}

// Depth first, a parent before its children and siblings in order. Comments and text are passed
// over by the IsElement test.
TfrxComponent* TfrxComponent::Find(std::string_view AName) {
    if (IsElement() && SameText(Name(), AName))
        return this;
    for (const auto& child : FChildren)
        if (TfrxComponent* found = child->Find(AName))
            return found;
    return nullptr;
}

// The class name must match exactly, letter case included, unlike attribute names.
TfrxBandKind BandKind(const TfrxComponent& AComponent) {
    for (const auto& [name, kind] : kBandKinds)
        if (AComponent.ClassName() == name)
            return kind;
    return TfrxBandKind::bkNone;
}

// ---------------------------------------------------------------------------------------------------------
// TfrxTemplate

TfrxTemplate::TfrxTemplate() {
    Clear();
}

void TfrxTemplate::Clear() {
    FRoot = std::make_unique<TfrxComponent>("TfrxReport");
    FRoot->Set("Version", "1");
    EnsureDataPage();
}

// Does nothing when a data page exists, so it can be called after each change of root.
void TfrxTemplate::EnsureDataPage() {
    for (TfrxComponent* element : FRoot->Elements())
        if (element->ClassName() == "TfrxDataPage")
            return;
    auto page = std::make_unique<TfrxComponent>("TfrxDataPage");
    page->Set("Name", "Data");
    FRoot->Insert(0, std::move(page));
}

void TfrxTemplate::LoadFromString(const std::string& AText) {
    // Repeated here because text can arrive without going through LoadFromFile.
    if (static_cast<int64_t>(AText.size()) > kMaxFileSize) {
        throw EfrxTemplateError("Template too large");
    }
    // fromRawData does not copy, so AText must stay alive and unchanged for as long as the reader
    // is used.
    QXmlStreamReader reader(QByteArray::fromRawData(AText.data(), static_cast<qsizetype>(AText.size())));
    reader.setEntityExpansionLimit(0);
    // Kept apart from FRoot until the end, so an exception on the way leaves the current template
    // as it was.
    std::unique_ptr<TfrxComponent> root;
    // The elements not yet closed, outermost first; the last one is the parent of the next node.
    std::vector<TfrxComponent*> open;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // Tested before the push: the root comes in at size 0, the 32nd level at size 31, and
            // a 33rd is refused. This also bounds the recursion of Write and Find over a loaded
            // tree.
            if (static_cast<int32_t>(open.size()) >= kMaxDepth) {
                throw EfrxTemplateError("Template nested too deeply");
            }
            auto component = std::make_unique<TfrxComponent>(Utf8(reader.name()));
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                component->Set(Utf8(attribute.qualifiedName()), Utf8(attribute.value()));
            if (open.empty()) {
                if (root) {
                    throw EfrxTemplateError("More than one root element");
                }
                root = std::move(component);
                open.push_back(root.get());
            } else {
                open.push_back(&open.back()->Add(std::move(component)));
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        case QXmlStreamReader::Comment:
            // A comment outside the root element has no parent to hold it and is dropped.
            if (!open.empty()) {
                auto comment = std::make_unique<TfrxComponent>("#comment");
                comment->SetContent(Utf8(reader.text()));
                open.back()->Add(std::move(comment));
            }
            break;
        case QXmlStreamReader::Characters:
            // Whitespace alone is layout. Keeping it would add to the indentation SaveToString
            // writes with each load and save.
            if (!open.empty() && !reader.isWhitespace()) {
                auto text = std::make_unique<TfrxComponent>("#text");
                text->SetContent(Utf8(reader.text()));
                open.back()->Add(std::move(text));
            }
            break;
        case QXmlStreamReader::DTD:
            throw EfrxTemplateError("Document type declarations are not accepted");
        default:
            break;
        }
    }
    // Malformed or truncated text also ends the loop, leaving a partial tree in root, so this test
    // must come before root is used.
    if (reader.hasError()) {
        throw EfrxTemplateError(
            Format("Parse Error Line %d Position %d, \"%s\"",
                   {static_cast<int64_t>(reader.lineNumber()), static_cast<int64_t>(reader.columnNumber()),
                    reader.errorString().toStdString()}));
    }
    if (!root || root->ClassName() != "TfrxReport") {
        throw EfrxTemplateError("Not a report template");
    }
    FRoot = std::move(root);
    EnsureDataPage();
}

void TfrxTemplate::LoadFromFile(const std::string& AFileName) {
    if (!FileExists(AFileName))
        throw EfrxTemplateError("File not found");
    // Checked before reading, so an oversized file is not brought into memory.
    if (FileSizeOrZero(AFileName) > kMaxFileSize)
        throw EfrxTemplateError("Template too large");
    std::string text;
    try {
        text = ReadFileText(AFileName);
    } catch (const std::exception& e) {
        // Read failures are turned into EfrxTemplateError, so callers have one type to catch.
        throw EfrxTemplateError(e.what());
    }
    LoadFromString(text);
}

std::string TfrxTemplate::SaveToString() const {
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    writer.writeStartDocument();
    Write(writer, *FRoot);
    writer.writeEndDocument();
    return bytes.toStdString();
}

void TfrxTemplate::SaveToFile(const std::string& AFileName) const {
    try {
        WriteFileText(AFileName, SaveToString());
    } catch (const std::exception& e) {
        throw EfrxTemplateError(e.what());
    }
}

// Slot 0 is reserved first and filled after the loop, as the data page may stand anywhere among
// the root's children. Children in the order report page A, data page, report page B give data, A,
// B. Other elements, and a second data page, are left out.
std::vector<TfrxComponent*> TfrxTemplate::Pages() const {
    TfrxComponent* data = nullptr;
    std::vector<TfrxComponent*> pages(1, nullptr);
    for (TfrxComponent* element : FRoot->Elements()) {
        if (element->ClassName() == "TfrxDataPage" && data == nullptr)
            data = element;
        else if (element->ClassName() == "TfrxReportPage")
            pages.push_back(element);
    }
    pages.front() = data;
    return pages;
}

// Relies on EnsureDataPage: the data page must not be extracted through Root(), or the pointer
// here would be null.
TfrxComponent& TfrxTemplate::DataPage() const {
    return *Pages().front();
}

std::vector<TfrxComponent*> TfrxTemplate::ReportPages() const {
    std::vector<TfrxComponent*> pages = Pages();
    pages.erase(pages.begin());
    return pages;
}

// AName is not checked against names in use; UniqueName supplies a free one.
TfrxComponent& TfrxTemplate::AddReportPage(const std::string& AName) {
    auto page = std::make_unique<TfrxComponent>("TfrxReportPage");
    page->Set("Name", AName);
    for (const auto& [name, value] :
         std::initializer_list<std::pair<const char*, const char*>>{{"PaperWidth", "210"},
                                                                    {"PaperHeight", "297"},
                                                                    {"PaperSize", "9"},
                                                                    {"Orientation", "poPortrait"},
                                                                    {"LeftMargin", "10"},
                                                                    {"RightMargin", "10"},
                                                                    {"TopMargin", "10"},
                                                                    {"BottomMargin", "10"}})
        page->Set(name, value);
    return FRoot->Add(std::move(page));
}

// With "Page1" and "Page3" in the tree, "Page" gives "Page2". The name is not reserved, so a
// second call before the component is added returns the same one.
std::string TfrxTemplate::UniqueName(const std::string& APrefix) const {
    for (int32_t n = 1;; ++n) {
        const std::string name = APrefix + IntToStr(n);
        if (FRoot->Find(name) == nullptr)
            return name;
    }
}

} // namespace hypnova
