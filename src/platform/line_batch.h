// Lines batched into vertex arrays (platform.h's SetLineWidth, DrawLine and Cls) and drawn
// when the frame is presented, cleared or the line width changes, so a frame of a thousand
// lines costs two draw calls. Needs the window's OpenGL context current.
#pragma once

// Draws the lines and end points batched so far.
void FlushLines();
