/*
 * Splits bracketed array texts into element texts, turns single elements into variants and writes
 * integer vectors back as such texts. Reading runs in a fixed order: blanks go first, the outer
 * brackets next, then the text is cut at depth zero, and the chosen piece is converted last.
 * Nothing is kept between calls, so each lookup splits the whole text again. Validation is
 * separate, and the splitter does not call it.
 */
#include "common/DynamicArray.h"

#include "common/Exceptions.h"
#include "common/Format.h"
#include "common/StrUtils.h"

namespace hypnova {

namespace {

// The quotes themselves stay in the result, since the splitter and ElementValue still need them: [
// 1, "a b" ] becomes [1,"a b"].
std::string RemoveBlanksOutsideQuotes(std::string_view AText) {
    std::string result;
    result.reserve(AText.size());
    bool quoted = false;
    for (const char c : AText) {
        if (c == '"')
            quoted = !quoted;
        if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n'))
            continue;
        result += c;
    }
    return result;
}

TVariant ElementValue(const std::string& AElement, const TFormatSettings& ASettings) {
    std::string text = Trim(AElement);
    // Quotes come off before the number tests, so a quoted "12" also yields the integer 12. The
    // integer test precedes the float test because the latter would accept whole numbers too.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    int64_t integer = 0;
    if (TryStrToInt64(text, integer))
        return integer;
    long double number = 0;
    if (TryStrToFloat(text, number, ASettings))
        return number;
    return text;
}

} // namespace

bool IsValidArrayString(std::string_view AText) {
    const std::string text = Trim(AText);
    if (text.size() < 2 || text.front() != '[' || text.back() != ']')
        return false;
    int depth = 0;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"')
            quoted = !quoted;
        if (quoted)
            continue;
        if (c == '[')
            ++depth;
        // Stops at the first unpaired closing bracket: [1]][[2] has three of each kind, yet the
        // depth falls to -1 at the fourth character.
        if (c == ']' && --depth < 0)
            return false;
    }
    return depth == 0 && !quoted;
}

std::vector<std::string> ArrayElementTexts(std::string_view AText) {
    std::string text = RemoveBlanksOutsideQuotes(AText);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    std::vector<std::string> elements;
    std::string current;
    int depth = 0;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"')
            quoted = !quoted;
        if (!quoted && depth == 0 && c == ',') {
            elements.push_back(std::move(current));
            // A moved-from string has unspecified content, so it is emptied before it collects the
            // next element.
            current.clear();
            continue;
        }
        // Rows of a two-dimensional integer array follow each other without a comma.
        if (!quoted && depth == 0 && c == '[' && !current.empty()) {
            elements.push_back(std::move(current));
            current.clear();
        }
        if (!quoted && c == '[')
            ++depth;
        if (!quoted && c == ']')
            --depth;
        current += c;
    }
    // [] gives no elements, while [1,] gives two, the second one empty.
    if (!current.empty() || !elements.empty())
        elements.push_back(std::move(current));
    return elements;
}

TVariant ArrayElement(std::string_view AText, int32_t AIndex, const TFormatSettings& ASettings) {
    HP_ASSERT(AIndex >= 0, kAssertIndexOutOfRange);
    const std::vector<std::string> elements = ArrayElementTexts(AText);
    if (static_cast<size_t>(AIndex) >= elements.size())
        return {};
    return ElementValue(elements[static_cast<size_t>(AIndex)], ASettings);
}

TVariant ArrayElement(std::string_view AText, int32_t AIndex, int32_t AIndex2,
                      const TFormatSettings& ASettings) {
    HP_ASSERT(AIndex >= 0 && AIndex2 >= 0, kAssertIndexOutOfRange);
    const std::vector<std::string> elements = ArrayElementTexts(AText);
    if (static_cast<size_t>(AIndex) >= elements.size())
        return {};
    // The row text still has its own brackets, which the one-index form strips in turn.
    return ArrayElement(elements[static_cast<size_t>(AIndex)], AIndex2, ASettings);
}

std::string IntArrayToText(const std::vector<int32_t>& AValues) {
    std::string text = "[";
    for (size_t i = 0; i < AValues.size(); ++i) {
        if (i > 0)
            text += ',';
        text += IntToStr(AValues[i]);
    }
    return text + "]";
}

std::string IntArray2DToText(const std::vector<std::vector<int32_t>>& AValues) {
    std::string text = "[";
    for (const auto& row : AValues)
        text += IntArrayToText(row);
    return text + "]";
}

} // namespace hypnova
