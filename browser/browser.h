// The voice library's screen (`tonrix library` alone): a search line that filters the list
// as it is typed, the list of the voices found (name, tags, favourite mark, where seen
// last), and the keys that act on the voice chosen: audition, store into a program, tag,
// favourite, a test note, marks and the export of the marked voices into a new bank.
//
// browser/ is a command folder: it uses library/, midi/, voice/ and the window toolkit
// (ui/); no other command uses it.
#pragma once

struct Library;

// Runs the screen on *library until Esc (or the right button): full screen, in its own
// window, closed again on the way out with no note left sounding.
void run_library_browser(Library *library);
