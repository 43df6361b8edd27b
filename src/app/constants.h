// The program's fixed values, written here only: the program, the benchmarks and the tests
// take them from here (the build reads this file for the end-to-end tests, see
// cmake/constants.cmake). Keep one definition a line, as below.
#pragma once

inline constexpr const char *WindowCaption = "RayLib realtime audio streaming";
inline constexpr int WindowWidth = 1024; // the drawing area, in pixels
inline constexpr int WindowHeight = 500;
inline constexpr int FrameRate = 60;          // presents per second
inline constexpr float TraceLineWidth = 1.5f; // of the waveform's lines, in pixels
inline constexpr unsigned SampleRate = 44100; // stream frames per second
inline constexpr int BlockFrames = 2048;      // frames per block, and per stream sub-buffer
inline constexpr float MasterVolume = 0.25f;

// The trace draws every other frame of a block, one a column.
static_assert(BlockFrames / 2 == WindowWidth, "a block's trace spans the drawing area");
