/*
 * Keeps no index beside the lines: a name is found by scanning for the first line whose part
 * before "=" matches. Values and SetValues both go through IndexOfName, so with duplicate names
 * they act on the first such line alone. An index may point at another line after a deletion or a
 * sort.
 */
#include "common/StringList.h"

#include <algorithm>

#include "common/Exceptions.h"
#include "common/StrUtils.h"

namespace hypnova {

int32_t TStringList::Add(std::string ALine) {
    push_back(std::move(ALine));
    return Count() - 1;
}

void TStringList::Delete(int32_t AIndex) {
    HP_ASSERT(AIndex >= 0 && AIndex < Count(), kAssertIndexOutOfRange);
    erase(begin() + AIndex);
}

const std::string& TStringList::Strings(int32_t AIndex) const {
    HP_ASSERT(AIndex >= 0 && AIndex < Count(), kAssertIndexOutOfRange);
    return (*this)[static_cast<size_t>(AIndex)];
}

// "a=b=c" gives "a" here and "b=c" from ValueFromIndex; a line without "=" gives an empty text
// from both.
std::string TStringList::Names(int32_t AIndex) const {
    const std::string& line = Strings(AIndex);
    const size_t eq = line.find('=');
    return eq == std::string::npos ? std::string() : line.substr(0, eq);
}

std::string TStringList::ValueFromIndex(int32_t AIndex) const {
    const std::string& line = Strings(AIndex);
    const size_t eq = line.find('=');
    return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

int32_t TStringList::IndexOf(std::string_view ALine) const {
    for (size_t i = 0; i < size(); ++i)
        if (SameText((*this)[i], ALine))
            return static_cast<int32_t>(i);
    return -1;
}

int32_t TStringList::IndexOfName(std::string_view AName) const {
    for (size_t i = 0; i < size(); ++i) {
        const size_t eq = (*this)[i].find('=');
        // A line without "=" is passed over, so a plain text is not found by name even when it
        // equals AName.
        if (eq != std::string::npos && SameText(std::string_view((*this)[i]).substr(0, eq), AName))
            return static_cast<int32_t>(i);
    }
    return -1;
}

std::string TStringList::Values(std::string_view AName) const {
    const int32_t index = IndexOfName(AName);
    return index < 0 ? std::string() : ValueFromIndex(index);
}

void TStringList::SetValues(std::string_view AName, const std::string& AValue) {
    const int32_t index = IndexOfName(AName);
    if (AValue.empty()) {
        if (index >= 0)
            Delete(index);
        return;
    }
    std::string line = std::string(AName) + "=" + AValue;
    if (index >= 0)
        (*this)[static_cast<size_t>(index)] = std::move(line);
    else
        push_back(std::move(line));
}

void TStringList::SortUnique() {
    // std::unique drops only neighbours, so the sort must come first. A stable sort keeps the
    // spelling that came first: "b", "A", "a" becomes "A", "b".
    std::stable_sort(begin(), end(),
                     [](const std::string& A, const std::string& B) { return CompareText(A, B) < 0; });
    erase(std::unique(begin(), end(),
                      [](const std::string& A, const std::string& B) { return SameText(A, B); }),
          end());
}

} // namespace hypnova
