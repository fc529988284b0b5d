// The voice library's screen (`tonrix library` alone): a search line that filters the list
// as it is typed, every voice found (name, tags, favourite mark, where seen last) in the
// order chosen, a details pane, and the keys that act on the voice chosen or the marked
// ones: audition, store into programs (asked first, undone with `u`), tag, favourite,
// rename, note, a test note, and the export into a new bank.
//
// browser/ is a command folder: it uses library/, midi/, voice/, the curves' readouts
// (sound/curves/) and the window toolkit (ui/); no other command uses it.
#pragma once

struct Library;

// Runs the screen on *library until Esc (or the right button): full screen, in its own
// window, closed again on the way out with no note left sounding.
void run_library_browser(Library *library);
