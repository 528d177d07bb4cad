#pragma once

// The states of the window's commands. Busy covers a load or a save in progress: like a
// conversion run, it leaves nothing to start until the work is done.
enum class CommandState
{
    NoDocument,
    DocumentLoaded,
    Converting,
    Converted,
    Busy,
};

// Whether each command group is on: Open (menu item and tool button), Convert (push button, menu
// item and tool button) and Save (menu item and tool button).
struct CommandGroups
{
    bool Open = false;
    bool Convert = false;
    bool Save = false;

    friend bool operator==(const CommandGroups&, const CommandGroups&) = default;
};

// The row of the state table for state.
CommandGroups GroupsFor(CommandState state);
