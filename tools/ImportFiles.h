// Another program's scores of a generated night, in each format we read, for the import benchmarks and
// for whole-program timing (make_import_file): event k has its onset 12.5 k s after 22:00 and a duration
// with decimals.
#pragma once

#include <cstdint>
#include <string>

#include "common/Format.h"

namespace hypnova::importfiles {

// Runs parallel to kOurs: the same index names the same event in the other program's words and in
// ours. Both are indexed with k % 7, so a new entry needs its counterpart and a new modulus.
inline const char* const kLabels[] = {"N2", "A. Obstructive", "Hypopnée", "Désat", "Micro-éveil", "MJ",
                                      "Dos"};
inline const char* const kOurs[] = {"Sleep stage N2", "Obstructive apnea", "Hypopnea", "Desaturation",
                                    "EEG arousal",    "Limb movement",     "Supine"};

// Event k: an onset every 12.5 s from 22:00 on, a duration with decimals.
inline long double Onset(int64_t AEvent) {
    return AEvent * 12.5L;
}

inline std::string ClockText(int64_t AEvent) {
    const auto seconds = static_cast<int64_t>(Onset(AEvent));
    // The day rolls over at midnight: event 576 starts 7200 s after 22:00, which makes 86,400 s
    // and so day 2, 00:00:00.
    const int64_t day = 1 + (22 * 3600 + seconds) / 86'400, inDay = (22 * 3600 + seconds) % 86'400;
    return Format("%.2d/03/2026 %.2d:%.2d:%.2d", {day, inDay / 3600, inDay / 60 % 60, inDay % 60});
}

inline std::string ScoringCSV(int64_t AEvents) {
    std::string text = "Heure de début,Heure de fin,Événement,Durée,\r\n[],[],[],[s],\r\n";
    // Start and end are the same time, so the length of an event is found in the duration column
    // alone.
    for (int64_t k = 0; k < AEvents; ++k)
        text += ClockText(k) + "," + ClockText(k) + "," + kLabels[k % 7] + ",9.333,\r\n";
    // UTF-16LE with its byte order mark, as the application writes it.
    std::string bytes = "\xFF\xFE";
    for (size_t i = 0; i < text.size();) {
        // Unsigned, because a plain char may be negative, and the comparison with 0xC0 would then
        // never hold.
        const auto c = static_cast<unsigned char>(text[i]);
        uint32_t code = c;
        size_t length = 1;
        // Decodes two-byte UTF-8: é is C3 A9, giving (3 << 6) | 0x29 = 0xE9. Longer sequences are
        // not handled, so labels must stay below U+0800.
        if (c >= 0xC0)
            length = 2, code = ((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
        // Low byte first, to agree with the mark.
        bytes += static_cast<char>(code & 0xFF);
        bytes += static_cast<char>(code >> 8);
        i += length;
    }
    return bytes;
}

inline std::string Plain(int64_t AEvents) {
    std::string text;
    for (int64_t k = 0; k < AEvents; ++k)
        text += Format("%s,9.333,%s\n", {FloatToStr(Onset(k)), std::string(kOurs[k % 7])});
    return text;
}

inline std::string BIDS(int64_t AEvents) {
    std::string text = "onset\tduration\tstage\n";
    // Stages run through 0 to 4, each 30 s long although the onsets lie 12.5 s apart, so the rows
    // overlap.
    for (int64_t k = 0; k < AEvents; ++k)
        text += Format("%s\t30\t%d\n", {FloatToStr(Onset(k)), k % 5});
    return text;
}

inline std::string Profusion(int64_t AEvents) {
    std::string text = "<?xml version=\"1.0\"?><CMPStudyConfig><EpochLength>30</EpochLength><ScoredEvents>";
    // Half the count goes to events and half to stages, rounded down: 7 gives 3 of each.
    for (int64_t k = 0; k < AEvents / 2; ++k)
        text +=
            Format("<ScoredEvent><Name>Obstructive Apnea</Name><Start>%s</Start><Duration>9.333</Duration>"
                   "</ScoredEvent>",
                   {FloatToStr(Onset(k))});
    text += "</ScoredEvents><SleepStages>";
    // Each stage code lasts seven epochs: 0 to 6 get code 0, 7 to 13 code 1, and after code 5 it
    // starts again at 0.
    for (int64_t k = 0; k < AEvents / 2; ++k)
        text += Format("<SleepStage>%d</SleepStage>", {k / 7 % 6});
    return text + "</SleepStages></CMPStudyConfig>";
}

// Luna rows: clock times with a duration for the events, epochs for the stages.
inline std::string Luna(int64_t AEvents) {
    std::string text = "class\tinstance\tchannel\tstart\tstop\tmeta\n";
    for (int64_t k = 0; k < AEvents; ++k) {
        // Seconds since midnight of the first day. The hour is taken modulo 24 below, as these
        // rows carry no date.
        const auto seconds = static_cast<int64_t>(Onset(k)) + 22 * 3600;
        // Even events have whole-second onsets, multiples of 25 s, so the cast loses nothing and
        // the fixed .5 puts each half a second later. Odd ones become epochs counted from 1: k = 1
        // gives e:1, k = 3 gives e:2.
        text += k % 2 == 0 ? Format("apnea_obstructive\t.\t.\t%.2d:%.2d:%.2d.5\t+9.333\t.\n",
                                    {seconds / 3600 % 24, seconds / 60 % 60, seconds % 60})
                           : Format("N2\t.\t.\te:%d\t.\t.\n", {k / 2 + 1});
    }
    return text;
}

inline std::string NSRR(int64_t AEvents) {
    std::string text = "<?xml version=\"1.0\"?><PSGAnnotation><ScoredEvents>";
    // The events differ in their start alone; type and concept are written as two texts joined by
    // a bar.
    for (int64_t k = 0; k < AEvents; ++k)
        text += Format("<ScoredEvent><EventType>Respiratory|Respiratory</EventType><EventConcept>Obstructive "
                       "apnea|Obstructive Apnea</EventConcept><Start>%s</Start><Duration>9.333</Duration>"
                       "</ScoredEvent>",
                       {FloatToStr(Onset(k))});
    return text + "</ScoredEvents></PSGAnnotation>";
}

} // namespace hypnova::importfiles
