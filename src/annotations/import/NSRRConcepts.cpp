#include "annotations/import/NSRRConcepts.h"

#include "common/StrUtils.h"

namespace hypnova {

namespace {

using enum TNSRRConceptKind;

// The table. Stages keep the staging of the file (NSRR cohorts scored by R&K have stages 3 and 4); the
// respiratory concepts of the AASM and the NSRR's own variants; every kind of arousal is an EEG arousal
// (the analyses find its cause from the events around it), but the respiratory effort-related arousal,
// which is a RERA; periodic and single leg movements are limb movements of their leg's channel (the analyses
// find the periods).
const std::vector<TNSRRConcept> kConcepts = {
    {"Recording Start Time", "", ckIgnored},
    {"Wake", "Sleep stage W", ckEvent},
    {"Stage 1 sleep", "Sleep stage 1", ckEvent},
    {"Stage 2 sleep", "Sleep stage 2", ckEvent},
    {"Stage 3 sleep", "Sleep stage 3", ckEvent},
    {"Stage 4 sleep", "Sleep stage 4", ckEvent},
    {"N1", "Sleep stage N1", ckEvent},
    {"N2", "Sleep stage N2", ckEvent},
    {"N3", "Sleep stage N3", ckEvent},
    {"REM sleep", "Sleep stage R", ckEvent},
    {"Movement", "Movement time", ckEvent},
    {"Unscored", "Sleep stage ?", ckEvent},
    {"Lights off", "Lights off", ckEvent},
    {"Lights on", "Lights on", ckEvent},
    {"Obstructive apnea", "Obstructive apnea", ckEvent},
    {"Central apnea", "Central apnea", ckEvent},
    {"Mixed apnea", "Mixed apnea", ckEvent},
    {"Apnea", "Apnea", ckEvent},
    {"Hypopnea", "Hypopnea", ckEvent},
    {"Obstructive hypopnea", "Obstructive hypopnea", ckEvent},
    {"Central hypopnea", "Central hypopnea", ckEvent},
    {"Respiratory effort related arousal", "RERA", ckEvent},
    {"RERA", "RERA", ckEvent},
    {"Periodic breathing", "Periodic breathing", ckEvent},
    {"Cheyne stokes breathing", "CS breathing", ckEvent},
    {"Hypoventilation", "Hypoventilation", ckEvent},
    {"SpO2 desaturation", "Desaturation", ckEvent},
    {"SpO2 artifact", "SpO2 artifact", ckEvent},
    {"Arousal", "EEG arousal", ckEvent},
    {"ASDA arousal", "EEG arousal", ckEvent},
    {"Spontaneous arousal", "EEG arousal", ckEvent},
    {"Arousal resulting from respiratory effort", "EEG arousal", ckEvent},
    {"Arousal resulting from Chin EMG", "EEG arousal", ckEvent},
    {"Arousal resulting from periodic leg movement", "EEG arousal", ckEvent},
    {"Arousal resulting from limb movement", "EEG arousal", ckEvent},
    {"Limb movement - left", "Limb movement@@EMG LAT", ckEvent},
    {"Limb movement - right", "Limb movement@@EMG RAT", ckEvent},
    {"Periodic leg movement - left", "Limb movement@@EMG LAT", ckEvent},
    {"Periodic leg movement - right", "Limb movement@@EMG RAT", ckEvent},
    {"Limb movement", "Limb movement", ckEvent},
    {"Body position - supine", "Supine", ckPosition},
    {"Body position - left", "Left", ckPosition},
    {"Body position - right", "Right", ckPosition},
    {"Body position - prone", "Prone", ckPosition},
    {"Body position - upright", "Upright", ckPosition},
};

} // namespace

const std::vector<TNSRRConcept>& NSRRConcepts() {
    return kConcepts;
}

TNSRRConcept FindNSRRConcept(const std::string& AEventConcept) {
    const std::string name = Trim(AEventConcept.substr(0, AEventConcept.find('|')));
    for (const TNSRRConcept& entry : kConcepts)
        if (SameText(name, entry.Name))
            return entry;
    return {"", "", ckUnknown};
}

} // namespace hypnova
