// The subfields of the EDF+ patient and recording fields: parsed from the field's text and built back.
#include "edf/EDFHeaderInfo.h"

#include <cctype>
#include <cmath>

#include "common/Format.h"
#include "common/StrUtils.h"

namespace hypnova {

namespace {

// Space-separated tokens from the left; consecutive spaces give empty tokens.
std::string NextToken(std::string& ARest) {
    // Without a space, find gives npos and the whole rest becomes the token. "A B" yields "A" and
    // leaves "B"; the next call yields "B" and leaves nothing.
    const size_t space = ARest.find(' ');
    std::string token = ARest.substr(0, space);
    ARest = space == std::string::npos ? std::string() : ARest.substr(space + 1);
    return Trim(token);
}

} // namespace

// --- EDF+ subfields --------------------------------------------------------------------------------------

void TCustomEDFInfoString::SetSpaceReplaceChar(char AValue) {
    FSpaceReplaceChar = AValue;
    // The fields were restored with the previous character, so the last text is parsed again.
    // Changes made to the fields since that parse are lost.
    SetAsString(FLastText);
}

// An empty value is written as "X" to keep its place among the space-separated subfields. With '_'
// as the replacement, "Lab 3" becomes "Lab_3" and stays one token.
std::string TCustomEDFInfoString::Replaced(const std::string& AValue) const {
    if (AValue.empty())
        return "X";
    std::string text = AValue;
    for (char& c : text)
        if (c == ' ')
            c = FSpaceReplaceChar;
    return text;
}

// Not an exact inverse of Replaced: a value that was itself "X" comes back empty, and a
// replacement character that belonged to the value comes back as a space.
std::string TCustomEDFInfoString::Restored(const std::string& AToken) const {
    if (SameText(AToken, "X"))
        return {};
    std::string text = AToken;
    for (char& c : text)
        if (c == FSpaceReplaceChar)
            c = ' ';
    return text;
}

// The month name is always English, whatever the user's locale, as in "02-MAR-2002". NaN stands
// for an unknown date.
std::string TCustomEDFInfoString::DateText(TDateTime ADate) {
    return std::isnan(ADate) ? "X" : UpperCase(FormatDateTimeLCID("dd-mmm-yyyy", kLocaleEnglishUS, ADate));
}

TDateTime TCustomEDFInfoString::ParseDate(const std::string& AToken) {
    TDateTime date = 0;
    return TryStrToDateTimeLCID(AToken, "dd-mmm-yyyy", date, kLocaleEnglishUS) ? date : NAN;
}

// Counts a subfield only while text remains, so FSubfields tells how many were present, not how
// many were asked for.
std::string TCustomEDFInfoString::NextSubfield(std::string& ARest) {
    if (!ARest.empty())
        ++FSubfields;
    return NextToken(ARest);
}

std::string TEDFPatientInfo::AsString() const {
    const char gender = static_cast<char>(std::toupper(static_cast<unsigned char>(Gender)));
    std::string text = Replaced(ID);
    // Anything but F or M, in either case, is written as X.
    text += gender == 'F' || gender == 'M' ? std::string(" ") + gender : std::string(" X");
    text += " " + DateText(BirthDate);
    text += " " + Replaced(Name);
    text += " " + OtherInfo;
    return text;
}

void TEDFPatientInfo::SetAsString(const std::string& AValue) {
    FLastText = AValue;
    FSubfields = 0;
    ID.clear();
    Gender = '\0';
    BirthDate = NAN;
    Name.clear();
    OtherInfo.clear();
    std::string rest = AValue;
    ID = Restored(NextSubfield(rest));
    const std::string gender = UpperCase(NextSubfield(rest));
    if (gender == "F" || gender == "M")
        Gender = gender[0];
    BirthDate = ParseDate(Restored(UpperCase(NextSubfield(rest))));
    Name = Restored(NextSubfield(rest));
    // What follows the fourth subfield is kept verbatim, spaces included.
    OtherInfo = rest;
}

std::string TEDFRecordingInfo::AsString() const {
    std::string text = "Startdate " + DateText(StartDate);
    text += " " + Replaced(AdministrationCode);
    text += " " + Replaced(Investigator);
    text += " " + Replaced(Equipment);
    text += " " + OtherInfo;
    return text;
}

void TEDFRecordingInfo::SetAsString(const std::string& AValue) {
    FLastText = AValue;
    FSubfields = 0;
    StartDate = NAN;
    AdministrationCode.clear();
    Investigator.clear();
    Equipment.clear();
    OtherInfo.clear();
    std::string rest = AValue;
    // Without the leading keyword the text has no subfields: the count made by NextSubfield is
    // undone and the complete text, first token included, is kept in OtherInfo.
    if (UpperCase(NextSubfield(rest)) != "STARTDATE") {
        FSubfields = 0;
        OtherInfo = AValue;
        return;
    }
    StartDate = ParseDate(Restored(UpperCase(NextSubfield(rest))));
    AdministrationCode = Restored(NextSubfield(rest));
    Investigator = Restored(NextSubfield(rest));
    Equipment = Restored(NextSubfield(rest));
    OtherInfo = rest;
}

} // namespace hypnova
