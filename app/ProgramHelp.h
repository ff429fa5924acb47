#pragma once

// The help of the options (the "?" button, option -?): a box, or on standard output where no display
// shows one.
void showProgramHelp(bool headless);
