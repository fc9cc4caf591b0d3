// The pursuit-tracking test: shared state, level table, target path and the driver.
#pragma once

#include <cstdint>
#include <string>

#include "tracker/random.h"

namespace tracker {

// State of the target's path: two sine oscillations around the path centre.
struct Path {
    double t = 0;           // path time, advanced 0.01 per pass
    double T1 = 0, T2 = 0;  // periods of the horizontal and vertical oscillation
    double X0 = 0, Y0 = 0;  // amplitudes in pixels
    double w1 = 0, w2 = 0;  // angular speeds 2*pi/T1 and 2*pi/T2
    double X = 0, Y = 0;    // offsets from the centre
    double L = 0;           // distance from the centre
};

struct Game {
    int16_t Level = 1;
    char NamePlayer[30] = {};            // zero-terminated, at most 29 characters
    int16_t Par = 1;                     // tracking mode: 1 one track, 2 two tracks, others beep
    int16_t Mouse = 0;                   // nonzero when a mouse driver answered
    int16_t Xsc = 320, Ysc = 340;        // target position of this pass
    int16_t XscOld = 320, YscOld = 340;  // target position drawn in the previous pass
    int16_t Xcur[2] = {320, 14};
    int16_t Ycur[2] = {340, 170};
    int16_t CritOK = 4;        // on-target threshold, pixels
    int16_t Mcs = 0;           // pause per pass, milliseconds
    int16_t MaxRand = 10;      // range of the amplitude and radius draws
    double CritRad = 0.01;     // re-draw radius, pixels
    int16_t CritCur = 20;      // closeness below which the sprites are re-layered
    int16_t SaveCur = 0;       // re-layer request
    uint16_t SobDlFKey = 5;    // key repeat: first delay, timer ticks
    uint16_t SobDlRep = 5;     // key repeat: period, timer ticks
    uint16_t FrqDiv = 16;      // timer rate multiplier
    int32_t my_time = 0;       // calendar time at start, seconds
    uint32_t start_ticks = 0;  // system tick count when the program started
    Path path;
};
extern Game game;

// Per level: CritOK, added to CritRad, MaxRand, speed (Mcs = 10 - speed); the columns by
// name for readers of the table outside the test.
enum LevelParColumn { kLevelCritOK = 0, kLevelCritRad = 1, kLevelMaxRand = 2, kLevelSpeed = 3 };
constexpr int16_t LevelPar[9][4] = {
    {5, 1, 5, 1},   {5, 3, 7, 2},   {4, 5, 7, 3},   {4, 7, 9, 4},   {4, 9, 9, 5},
    {3, 11, 11, 6}, {2, 13, 11, 7}, {1, 17, 13, 8}, {1, 19, 13, 9},
};

constexpr double kTwoPi = 6.283185307179586;
constexpr double kCentreX = 440.0, kCentreY = 170.0;
constexpr double kTimeStep = 0.01;

// osn multiplied by itself pok - 1 times (osn for pok <= 1).
double power(double osn, int16_t pok);

// Clamps Level to 1..9 and takes the level's row of LevelPar.
void set_level(Game& g);

// The first path: T1, T2, X0, Y0 from four draws; t = 0.
void first_path(Path& p, RandomSource& r);

// One pass's path step: t advances, then X, Y, L, Xsc, Ysc.
void path_step(Path& p, Game& g);

// The re-draw rule: the target has come closer to the path centre than CritRad.
bool redraw_due(const Path& p, const Game& g);

// The re-draw rule's new path (radius, amplitudes, periods) at the current t, with X, Y,
// Xsc and Ysc recomputed; L is left as it was.
void redraw_path(Path& p, Game& g, RandomSource& r);

// Orderly end of a completed test: releases everything, appends the results line and
// ends the program with status 0.
[[noreturn]] void EndGame();

// Level set-up with the tracking mode as Num.
void IniGame(int16_t Num);

// The program's own main (arguments in code page 866). It starts with reset_modules().
int tracker_main(int argc, char** argv);

// Every module state the program and its libraries keep back to its documented initial
// values, as a fresh DOS process starts.
void reset_modules();

}  // namespace tracker

namespace tracker {

// A failure before the test starts (the archive or a picture missing or unreadable,
// memory short): everything taken so far is given back, the screen is returned to text
// mode, one line naming the problem goes to standard error, and the program ends with
// status 1, without a results line.
[[noreturn]] void stop_before_test(const std::string& what);

}  // namespace tracker
