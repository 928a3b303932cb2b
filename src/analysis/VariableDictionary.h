// What each report variable is: its unit and a sentence on what the figure counts or measures, for the
// readers of a cohort table. Variables are answer ids without their date stamp ("PSGHyp_TST").
//
// Units are one of a small fixed vocabulary (kVariableUnits); an empty unit is a number without one.
#pragma once

#include <string>
#include <vector>

#include "common/Exceptions.h"

namespace hypnova {

HYPNOVA_EXCEPTION_CLASS(EVariableDictionary, Exception);

struct TVariableDescription {
    std::string Unit;
    std::string Description;
    // The type a night with figures writes, where a night without them writes another (empty: the
    // catalogue's type holds).
    std::string Type = {};
};

// s, events/h, %, count, bpm, ratio, date-time, text, %·min/h (the hypoxic burden).
extern const std::vector<std::string> kVariableUnits;

// Raises EVariableDictionary naming a variable the dictionary does not describe.
const TVariableDescription& DescribeVariable(const std::string& AVariable);
// Every variable the dictionary describes, sorted.
std::vector<std::string> DescribedVariables();

} // namespace hypnova
