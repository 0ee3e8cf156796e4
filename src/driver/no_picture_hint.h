#pragma once
// A word to someone at a terminal whose run will write no picture.

struct Run;

// When standard error is a terminal and none of t, f and n is set: one line
// there saying that no picture file will be written and how to get one.
void hint_if_no_picture(const Run& run);
