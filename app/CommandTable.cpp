#include "CommandTable.h"

#include <array>

namespace {

struct StateRow
{
    CommandState State;
    CommandGroups Groups;
};

constexpr std::array<StateRow, 5> StateTable{{
    //                           Open   Convert Save
    {CommandState::NoDocument, {true, false, false}},
    {CommandState::DocumentLoaded, {true, true, false}},
    {CommandState::Converting, {false, false, false}},
    {CommandState::Converted, {true, true, true}},
    {CommandState::Busy, {false, false, false}},
}};

} // namespace

CommandGroups GroupsFor(CommandState state)
{
    for (const StateRow& row : StateTable) {
        if (row.State == state)
            return row.Groups;
    }
    return {};
}
