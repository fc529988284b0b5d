// Bank transfer between the synthesizer and voice bank files. Both commands run modally
// in a full-screen window of their own, close it before they return, and tell every
// failure in a message box; neither has a result. Both leave PAL_NORMAL current.
//
// transfer/ holds these two commands; it uses midi/, voice/, ui/ and the platform, and no
// other command.
#pragma once

// "Save Synth": asks for a range of programs and a new file's name, and writes those
// programs, fetched from the synthesizer, into the file. An existing file is never
// touched; a program without a complete reply, or a failed write, ends the command with a
// message and removes the partial file.
void save_synth();
// "Load Synth": asks for a voice bank file, a range of its voices and the destination of
// the first, and sends those voices to consecutive programs from there. A file that is
// not a voice bank, or too short for the range, ends the command before anything is sent.
void load_synth();
