// A list of text lines, most of them "name=value"; names are compared without regard to letter case. It is a
// vector of strings, so plain lists of texts use the same type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hypnova {

class TStringList : public std::vector<std::string> {
public:
    using std::vector<std::string>::vector;
    TStringList() = default;
    // Any list of texts is one.
    TStringList(std::vector<std::string> ALines) : std::vector<std::string>(std::move(ALines)) {} // NOLINT

    int32_t Add(std::string ALine);
    void Clear() { clear(); }
    void Delete(int32_t AIndex);
    int32_t Count() const { return static_cast<int32_t>(size()); }
    bool Empty() const { return empty(); }
    const std::string& Strings(int32_t AIndex) const;
    const std::vector<std::string>& Lines() const { return *this; }

    // The part before the first "=" of a line, and the part after it.
    std::string Names(int32_t AIndex) const;
    std::string ValueFromIndex(int32_t AIndex) const;
    int32_t IndexOf(std::string_view ALine) const; // letter case ignored
    int32_t IndexOfName(std::string_view AName) const;
    std::string Values(std::string_view AName) const;
    // Replaces the line of that name or appends one; an empty value deletes the line.
    void SetValues(std::string_view AName, const std::string& AValue);

    // Sorted without regard to case; equal lines (case ignored) kept once.
    void SortUnique();
};

} // namespace hypnova
