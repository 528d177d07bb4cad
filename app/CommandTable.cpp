/*
 * Looks the pair of state and activity up in a small constant table and gives the groups of the
 * first row that matches both. A pair without a row, such as DocumentLoaded with Loading, falls
 * through to a default CommandGroups, whose three flags are false.
 */
#include "CommandTable.h"

#include <array>

namespace {

struct StateRow
{
    CommandState State;
    Activity Work;
    CommandGroups Groups;
};

// Combinations left out turn every group off.
constexpr std::array StateTable{
    //                                                  Open   Convert Save
    StateRow{CommandState::NoDocument, Activity::Idle, {true, false, false}},
    StateRow{CommandState::DocumentLoaded, Activity::Idle, {true, true, false}},
    StateRow{CommandState::Converted, Activity::Idle, {true, true, true}},
    StateRow{CommandState::Converted, Activity::Retrieving, {false, false, true}}, // the text is final
};

} // namespace

CommandGroups GroupsFor(CommandState state, Activity activity)
{
    for (const StateRow& row : StateTable) {
        if (row.State == state && row.Work == activity)
            return row.Groups;
    }
    return {};
}
