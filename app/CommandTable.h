#pragma once

// What the loaded document allows, as the user sees it in the commands: no document, a document
// loaded, a conversion run under way, a document converted and its text ready to save.
enum class CommandState
{
    NoDocument,
    DocumentLoaded,
    Converting,
    Converted,
};

// The work the window has under way, off its own thread. At most one at a time, except that a save
// may run while the pictures of the last run arrive (the activity is then Saving).
enum class Activity
{
    Idle,
    Loading,
    Converting,
    Saving,
    Retrieving, // the pictures of the last run arriving, on the window's own thread
    Checking,   // the export read again to report what a conversion would do
    Publishing, // the export published into a WordPress site (its check first), on the window's own thread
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

// The command groups for the document's state while the window does activity: one row of the
// state table. Any work under way leaves nothing to start until it is done, except that the text of
// a complete run may be saved while its pictures arrive.
CommandGroups GroupsFor(CommandState state, Activity activity);
