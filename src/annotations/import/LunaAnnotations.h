// Luna's annotation files. An .annot file has a row per event: class, instance, channel, start, stop and
// meta separated by tabs (or blanks), or class, instance, start, stop, or class, start, stop; "#" lines
// declare classes and a header row may name the columns. Starts are elapsed seconds, clock times
// (hh:mm:ss or hh.mm.ss, with am/pm or 24-hour), elapsed 0+hh:mm:ss, date-times dd-mm-yy-hh:mm:ss (or
// with "/" and a four-digit year, the month as a number or Jan..Dec) or epochs e:n[:length[:step]]; a
// stop is one of those, +duration, "." (one epoch after e:n, else an instant) or "..." (until the next
// row's start, or the recording's end after the last row). An .eannot file has one label per 30-s epoch.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "annotations/import/ImportedNight.h"

namespace hypnova {

// Epochs of an .eannot file, and of e:n without a length.
inline constexpr long double kLunaEpochSeconds = 30;

// Reads either kind: an .eannot when the file is named so or when every line is a single word, else an
// .annot. AStart is the recording's start: clock times are the first such time at or after it (so a night
// keeps its order over midnight), and elapsed times count from it. Without one the night starts at its
// earliest date-time, else at the clock time that follows the longest gap of the day between the file's
// clock times (on 1 January 1985), else at 1 January 1985 0:00. ASpan, the recording's length, ends a last
// "..." row; without it the latest end of the other rows does. The result's Start is that start. Raises
// EAnnotationImport naming the file and line.
TImportedNight ReadLunaAnnotations(const std::string& AFileName, std::string_view ABytes,
                                   std::optional<TDateTime> AStart, std::optional<long double> ASpan);

// Whether decoded lines look like Luna's: an .annot's column header or rows of 3, 4 or 6 fields whose
// start and stop read as Luna times; or an .eannot's single words, one of them a sleep stage.
bool LooksLikeLunaAnnotations(const std::vector<std::string_view>& ALines);

} // namespace hypnova
