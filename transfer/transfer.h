// Bank transfer between the synthesizer and voice bank files.
#pragma once

void save_synth();
void load_synth();
