#pragma once

#include <cstdint>
#include <string>

#include "tools/chrtool/DescriptionField.h"

namespace chrtool {

// The trigger and segment masks of a status indicator or parameter record.
struct STriggerChoice {
    uint8_t trigger = 0;
    uint8_t dataAcquisitionMask = 0;
    uint8_t displayMask = 0;
};

// What one section needs to know about the rest of the description: segment names of the triggers,
// linearization table names and the labels that assignment references name. Lets a description name
// these things the way a dump shows them (by name) instead of by number.
class CBuildContext {
public:
    explicit CBuildContext(const CDescriptionField& root) : m_root(root) {}

    const CDescriptionField& Root() const { return m_root; }

    // The value of a text field as a reader sees it: up to the first NUL, trailing white space removed.
    static std::string TextValue(const std::string& text);

    // Trigger, data-acquisition and display segments of a record. Segments are numbers (0 to 7) or
    // segment names, looked up among the segment names of the general section's triggers.
    // maxTrigger is 7 for status indicators (3 bits) and 255 for parameters, whose trigger 8 and above
    // names no trigger.
    STriggerChoice ResolveSegments(const CDescriptionField& record, int maxTrigger) const;

    // A trigger selector (2 bytes): {"trigger": t, "segment": s}, a segment name, or missing (0, 0).
    uint16_t ResolveSelector(const CDescriptionField& field) const;

    // A linearization table number (1-based, 0 for none): a number, or a table name.
    uint8_t ResolveTable(const CDescriptionField& field) const;

    // An assignment reference: a label, {"label": text}, {"parameter": n}, {"statusIndicator": n} or
    // {"hex": "8003"} (its two bytes).
    uint16_t ResolveAssignment(const CDescriptionField& field) const;

private:
    std::string SegmentName(int trigger, int segment) const;
    bool HasSegmentNamed(int trigger, const std::string& name) const;
    // Fails at the first named segment field that no trigger from first to last has a segment for.
    void CheckSegmentNames(const CDescriptionField& display, const CDescriptionField& acquisition, int first,
                           int last) const;
    bool MatchSegments(int trigger, const CDescriptionField& display, const CDescriptionField& acquisition,
                       STriggerChoice* choice) const;

    CDescriptionField m_root;
};

}  // namespace chrtool
